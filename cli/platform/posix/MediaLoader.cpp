// SPDX-License-Identifier: MIT
// Loading the tool's media module: linked in (the tests), or the module
// file in the tool's library folder, or beside the tool (the build tree).

#include "cli/media/Media.h"
#include "cli/media/MediaApi.h"

#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

#ifndef OMBREL_MEDIA_DIR
#define OMBREL_MEDIA_DIR "."
#endif

// Defined when the module's parts are linked into the program.
extern "C" const OmbrelMediaApi* ombrel_media_api(void) __attribute__((weak));

namespace ombrel::cli {

namespace {

constexpr char kModuleName[] = "ombrel-media.so";

std::string programFolder() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    const std::string program(path, static_cast<size_t>(n));
    return program.substr(0, program.rfind('/'));
}

const OmbrelMediaApi* openModule(std::string& reason) {
    if (ombrel_media_api != nullptr) {
        return ombrel_media_api();
    }
    const std::string folder = programFolder();
    std::string tried;
    for (const std::string& path : {folder + "/" OMBREL_MEDIA_DIR "/" + kModuleName, folder + "/" + kModuleName}) {
        if (access(path.c_str(), F_OK) != 0) {
            continue;
        }
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            reason = std::string("cannot load the tool's media module: ") + dlerror();
            return nullptr;
        }
        using Entry = const OmbrelMediaApi* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(handle, "ombrel_media_api"));
        const OmbrelMediaApi* api = entry != nullptr ? entry() : nullptr;
        if (api == nullptr || api->version != OMBREL_MEDIA_API_VERSION) {
            reason = path + " is not this tool's media module";
            return nullptr;
        }
        return api; // the module stays loaded for the process's life
    }
    reason = std::string("the tool's media module (") + kModuleName + ") is missing from " + folder + "/" +
             OMBREL_MEDIA_DIR;
    return nullptr;
}

} // namespace

const MediaModule* loadMedia(std::string& reason) {
    static std::once_flag once;
    static const MediaModule* module = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        const OmbrelMediaApi* api = openModule(failure);
        module = api != nullptr ? mediaModuleOver(api) : nullptr;
    });
    if (module == nullptr) {
        reason = failure;
    }
    return module;
}

} // namespace ombrel::cli
