// SPDX-License-Identifier: MIT
// ombrel_windows_fixtures DIR [SONG.mod...]
//
// The modules the Windows tool is tried on, written with the test
// support's writers: random modules of the differential tests (one of
// them packed with Pack-Ice) and real ProTracker songs converted to DTM
// (NAME-mod.dtm). Prints the name of each file written.

#include "reference/RandomModule.h"
#include "support/IcePacker.h"
#include "support/ModToDtm.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kFirstSeed = 32000;
constexpr int kRandomModules = 8;

bool write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    const bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr && std::fclose(file) != 0) {
        return false;
    }
    if (ok) {
        std::printf("%s\n", name.c_str());
    }
    return ok;
}

std::string stem(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.substr(0, name.rfind('.'));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ombrel_windows_fixtures DIR [SONG.mod...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (int i = 0; i < kRandomModules; ++i) {
        const std::vector<uint8_t> image = ombrel::test::randomModuleImage(kFirstSeed + static_cast<uint64_t>(i));
        ok = write(dir, "random-" + std::to_string(i + 1) + ".dtm", image) && ok;
        if (i == 0) {
            ok = write(dir, "random-1-packed.dtm", ombrel::test::icePack(image)) && ok;
        }
    }
    for (int i = 2; i < argc; ++i) {
        const std::vector<uint8_t> dtm = ombrel::test::modToDtm(ombrel::test::readFileBytes(argv[i]));
        if (dtm.empty()) {
            std::fprintf(stderr, "%s: cannot convert the song\n", argv[i]);
            ok = false;
            continue;
        }
        ok = write(dir, stem(argv[i]) + "-mod.dtm", dtm) && ok;
    }
    return ok ? 0 : 1;
}
