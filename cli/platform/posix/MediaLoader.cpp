// SPDX-License-Identifier: MIT
// Loading the tool's media module: linked in (the tests), or the module
// file in the tool's library folder, or beside the tool (the build tree).

#include "cli/media/Media.h"

#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

#ifndef OMBREL_MEDIA_DIR
#define OMBREL_MEDIA_DIR "."
#endif

// Defined when the module's parts are linked into the program.
extern "C" const ombrel::cli::MediaModule* ombrel_media_module() __attribute__((weak));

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

const MediaModule* openModule(std::string& reason) {
    if (ombrel_media_module != nullptr) {
        return ombrel_media_module();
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
        using Entry = const MediaModule* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(handle, "ombrel_media_module"));
        if (entry == nullptr) {
            reason = path + " is not the tool's media module";
            return nullptr;
        }
        return entry(); // the module stays loaded for the process's life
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
    std::call_once(once, [] { module = openModule(failure); });
    if (module == nullptr) {
        reason = failure;
    }
    return module;
}

} // namespace ombrel::cli
