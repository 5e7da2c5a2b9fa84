// SPDX-License-Identifier: MIT
// Writes the files the desktop plug-ins' tests play into a folder:
//   <song>.dtm          real songs of the corpus converted to DTM (when the
//                       corpus folder exists)
//   <song>-packed.dtm   the first of them packed with Pack-Ice
//   packed-song         the demo module packed, without an extension
// and for the content probe's cases, without an extension (a player
// recognises them by content alone):
//   unnamed-module      the demo module
//   packed-text         a text packed with Pack-Ice: no module inside
//   text                a text
//   eight-bytes         the first eight bytes of a module, fewer than the
//                       probe needs: a file that short is none
//   truncated.dtm       the demo module cut in the middle of its patterns
//   not-a-module.dtm    text
//   empty.dtm           no bytes at all
//   short.dtm           a song of eight rows (under a second) whose
//                       instruments are named "", "lead", "", "bass", ""
// Usage: ombrel_desktop_fixtures OUT_DIR SOURCE_DIR CORPUS_DIR
// Prints the real songs written, one a line.

#include "support/DtmBuilder.h"
#include "support/IcePacker.h"
#include "support/ModToDtm.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ombrel::test::DtmBuilder;
using ombrel::test::icePack;
using ombrel::test::InstrumentSpec;
using ombrel::test::modToDtm;
using ombrel::test::readFileBytes;

namespace {

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Eight rows, a note on the first: the shortest way through a song to its
// end; the unnamed instruments between and after the named ones.
std::vector<uint8_t> shortSong()
{
    DtmBuilder b;
    b.setName("Short").setTracks(4);
    const char* names[] = {"", "lead", "", "bass", ""};
    int first = 0;
    for (const char* name : names) {
        InstrumentSpec instrument = InstrumentSpec::from8({0, 40, 80, 40, 0, -40, -80, -40});
        instrument.name = name;
        instrument.loopLength = 8;
        const int number = b.addInstrument(instrument);
        first = first == 0 ? number : first;
    }
    const int pattern = b.addPattern(8);
    b.setCell(pattern, 0, 0, {.period = 428, .instrument = first + 1});
    return b.build();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT_DIR SOURCE_DIR CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path source = argv[2];
    const fs::path corpus = argv[3];
    std::error_code ec;
    fs::create_directories(out, ec);

    const std::vector<uint8_t> demo = readFileBytes((source / "examples" / "demo.dtm").string());
    if (demo.empty()) {
        std::fprintf(stderr, "cannot read the demo module\n");
        return 1;
    }
    bool ok = writeFile(out / "packed-song", icePack(demo));
    ok = ok && writeFile(out / "truncated.dtm", std::vector<uint8_t>(demo.begin(), demo.begin() + demo.size() / 2));
    const std::string text = "This is a text file, not a module.\n";
    ok = ok && writeFile(out / "not-a-module.dtm", std::vector<uint8_t>(text.begin(), text.end()));
    ok = ok && writeFile(out / "short.dtm", shortSong());
    ok = ok && writeFile(out / "empty.dtm", {});
    ok = ok && writeFile(out / "unnamed-module", demo);
    ok = ok && writeFile(out / "packed-text", icePack(std::vector<uint8_t>(text.begin(), text.end())));
    ok = ok && writeFile(out / "text", std::vector<uint8_t>(text.begin(), text.end()));
    ok = ok && writeFile(out / "eight-bytes", std::vector<uint8_t>(demo.begin(), demo.begin() + 8));

    // Three real songs are enough to meet real-world data; the packed one
    // is the shortest to pack.
    const char* songs[] = {"chill.mod", "elysium.mod", "sundance.mod"};
    bool packed = false;
    for (const char* name : songs) {
        const fs::path mod = corpus / name;
        if (!fs::exists(mod)) {
            continue;
        }
        const std::vector<uint8_t> image = modToDtm(readFileBytes(mod.string()));
        if (image.empty()) {
            std::fprintf(stderr, "%s: not a four-channel module\n", name);
            return 1;
        }
        const std::string stem = fs::path(name).stem().string();
        ok = ok && writeFile(out / (stem + ".dtm"), image);
        std::cout << stem << ".dtm\n";
        if (!packed) {
            ok = ok && writeFile(out / (stem + "-packed.dtm"), icePack(image));
            std::cout << stem << "-packed.dtm\n";
            packed = true;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
