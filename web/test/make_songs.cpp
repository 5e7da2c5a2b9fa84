// SPDX-License-Identifier: MIT
// Writes the songs the web player's tests and bench use into a folder:
//   bench-4.dtm, bench-8.dtm, bench-32.dtm  the bench's synthetic songs
//                                           (every voice busy, effects on)
//   real.dtm, real-packed.dtm               the first corpus song as DTM, and
//                                           packed with Pack-Ice (only when
//                                           the corpus folder is there)
//   truncated.dtm                           the demo module cut in half
//   jumps.dtm                               classic cells, order 0 1 2: position
//                                           0 jumps to 2 (position 1 is never
//                                           reached)
//
//   make_songs OUT_DIR DEMO.dtm [CORPUS_MOD_DIR]

#include "bench/mikmod/SyntheticSong.h"
#include "support/DtmBuilder.h"
#include "support/IcePacker.h"
#include "support/ModToDtm.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Four tracks of square waves: a note on each track at row 4 * pattern, a
// volume on track 1, and at row 15 of pattern 0 a jump to position 2.
std::vector<uint8_t> jumpingSong() {
    ombrel::test::DtmBuilder b;
    b.setName("jumps").setTracks(4).setOrder({0, 1, 2});
    std::vector<int8_t> square(64);
    for (size_t i = 0; i < square.size(); ++i) {
        square[i] = i < square.size() / 2 ? 90 : -90;
    }
    ombrel::test::InstrumentSpec wave = ombrel::test::InstrumentSpec::from8(square);
    wave.loopLength = static_cast<int>(square.size());
    const int instrument = b.addInstrument(wave);
    const int periods[] = {428, 339, 285, 214};
    for (int pattern = 0; pattern < 3; ++pattern) {
        b.addPattern(16);
        for (int track = 0; track < 4; ++track) {
            b.setCell(pattern, 4 * pattern, track, {.period = periods[(track + pattern) % 4], .instrument = instrument});
        }
    }
    b.setCell(0, 8, 1, {.effect = 0xC, .param = 0x20});
    b.setCell(0, 15, 2, {.effect = 0xB, .param = 2});
    return b.build();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR DEMO.dtm [CORPUS_MOD_DIR]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    bool ok = true;
    for (int tracks : {4, 8, 32}) {
        const ombrel::bench::SongShape shape{.tracks = tracks, .effects = true};
        ok = writeFile(out / ("bench-" + std::to_string(tracks) + ".dtm"),
                       ombrel::bench::writeDtm(ombrel::bench::makeSyntheticSong(shape))) && ok;
    }
    std::vector<uint8_t> demo = ombrel::test::readFileBytes(argv[2]);
    if (demo.empty()) {
        std::fprintf(stderr, "%s: cannot read it\n", argv[2]);
        return 1;
    }
    demo.resize(demo.size() / 2);
    ok = writeFile(out / "truncated.dtm", demo) && ok;
    ok = writeFile(out / "jumps.dtm", jumpingSong()) && ok;

    if (argc > 3 && std::filesystem::is_directory(argv[3])) {
        std::vector<std::filesystem::path> mods;
        for (const auto& entry : std::filesystem::directory_iterator(argv[3])) {
            if (entry.path().extension() == ".mod") {
                mods.push_back(entry.path());
            }
        }
        std::sort(mods.begin(), mods.end());
        for (const auto& mod : mods) {
            const std::vector<uint8_t> dtm = ombrel::test::modToDtm(ombrel::test::readFileBytes(mod.string()));
            if (dtm.empty()) {
                continue;
            }
            std::printf("real song: %s\n", mod.filename().string().c_str());
            ok = writeFile(out / "real.dtm", dtm) && ok;
            ok = writeFile(out / "real-packed.dtm", ombrel::test::icePack(dtm)) && ok;
            break;
        }
    }
    return ok ? 0 : 1;
}
