// SPDX-License-Identifier: MIT
// The tool renders through the playback session; the media player's
// plug-in through its record and decode thread. At 44100 Hz, 16-bit, with
// default options, `ombrel render` writes a canonical WAV header and
// exactly what the plug-in wrote, from the start and after seeks, over the demo files,
// built modules and the real songs.

#include "RecordRender.h"
#include "ToolRunner.h"
#include "support/DtmBuilder.h"
#include "support/IcePacker.h"
#include "support/ModCorpus.h"
#include "support/ModToDtm.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

// A looped square wave.
InstrumentSpec square() {
    std::vector<int8_t> samples;
    for (int i = 0; i < 64; ++i) {
        samples.push_back(i < 32 ? 90 : -90);
    }
    InstrumentSpec spec = InstrumentSpec::from8(samples);
    spec.loopStart = 0;
    spec.loopLength = 64;
    return spec;
}

// A song that moves: speed and tempo changes, a pattern loop, a break and
// a jump back that ends it, notes with volume slides and arpeggios.
std::vector<uint8_t> flowSong() {
    DtmBuilder b;
    b.setName("flow").setTracks(4).setFormat204();
    const int ins = b.addInstrument(square());
    const int p0 = b.addPattern(16);
    const int p1 = b.addPattern(16);
    b.setOrder({p0, p1, p0});
    for (int r = 0; r < 16; r += 2) {
        b.setCell(p0, r, r % 4, {.period = 214 + 20 * r, .instrument = ins, .effect = 0, .param = 0x37});
        b.setCell(p1, r, 3 - r % 4, {.period = 428 - 10 * r, .instrument = ins, .effect = 10, .param = 0x02});
    }
    b.setCell(p0, 0, 3, {.effect = 15, .param = 0x04});   // speed 4
    b.setCell(p0, 4, 2, {.effect = 14, .param = 0x60});   // loop start
    b.setCell(p0, 7, 2, {.effect = 14, .param = 0x62});   // loop twice
    b.setCell(p0, 12, 3, {.effect = 15, .param = 0x90});  // tempo 144
    b.setCell(p1, 10, 0, {.effect = 13, .param = 0x04});  // break to row 4
    b.setCell(p0, 14, 1, {.effect = 11, .param = 0x00});  // jump to the start: the end
    return b.build();
}

std::vector<uint8_t> shortSong(int tracks) {
    DtmBuilder b;
    b.setName("short").setTracks(tracks);
    const int ins = b.addInstrument(square());
    const int p = b.addPattern(24);
    for (int t = 0; t < tracks; ++t) {
        b.setCell(p, (3 * t) % 24, t, {.period = 300 + 7 * t, .instrument = ins, .volume = 40});
    }
    return b.build();
}

struct Case {
    std::string name;
    std::string path;
    std::vector<int> starts; // -1: from the start, without a seek
};

void expectSameBytes(const Case& c) {
    for (int start : c.starts) {
        SCOPED_TRACE(c.name + " start " + std::to_string(start));
        const RecordRender record = renderThroughRecord(c.path, start);
        ASSERT_TRUE(record.played);
        const std::string wav = tempPath(std::filesystem::path(c.name).filename().string() + ".wav");
        std::filesystem::remove(wav);
        std::vector<std::string> args = {"render", c.path, "-o", wav};
        if (start >= 0) {
            args.push_back("--start");
            args.push_back(std::to_string(start) + "ms");
        }
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> file = readBytes(wav);
        const std::vector<uint8_t> data = wavData(file);
        ASSERT_EQ(data.size(), record.bytes.size());
        EXPECT_TRUE(data == record.bytes);
        // The whole file: the canonical 44-byte header and the data.
        EXPECT_EQ(file.size(), 44 + data.size());
        std::filesystem::remove(wav);
    }
}

TEST(PluginPath, TheDemoFilesFromTheStartAndAfterSeeks) {
    for (const char* name : {"demo.dtm", "demo-packed.dtm", "demo-classic.dtm"}) {
        expectSameBytes({name, std::string(OMBREL_SOURCE_DIR) + "/examples/" + name, {-1, 0, 1234, 30000, 51000}});
    }
}

TEST(PluginPath, BuiltModulesFromTheStartAndAfterSeeks) {
    struct Song {
        std::string name;
        std::vector<uint8_t> image;
        std::vector<int> starts;
    };
    const std::vector<Song> songs = {
        {"flow.dtm", flowSong(), {-1, 0, 500, 1234, 1800}}, // 1808 ms
        {"flow-packed.dtm", icePack(flowSong()), {-1, 700}},
        {"short1.dtm", shortSong(1), {-1, 0, 500, 2345, 2870}}, // 2880 ms
        {"short32.dtm", shortSong(32), {-1, 1000}},
    };
    for (const Song& song : songs) {
        const std::string path = tempPath(song.name);
        writeBytes(path, song.image);
        expectSameBytes({song.name, path, song.starts});
    }
}

TEST(PluginPath, TheRealSongsFromTheStartAndAfterSeeks) {
    OMBREL_SKIP_WITHOUT_MOD_CORPUS();
    const std::string corpus = modCorpusDir();
    std::vector<std::string> mods;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() == ".mod") {
            mods.push_back(entry.path().string());
        }
    }
    std::sort(mods.begin(), mods.end());
    ASSERT_FALSE(mods.empty());
    for (const std::string& mod : mods) {
        const std::string name = std::filesystem::path(mod).stem().string() + ".dtm";
        const std::string path = tempPath(name);
        writeBytes(path, modToDtm(readFileBytes(mod)));
        expectSameBytes({name, path, sanitizedBuild() ? std::vector<int>{20000} : std::vector<int>{-1, 20000, 65000}});
        std::filesystem::remove(path);
    }
}

} // namespace
} // namespace ombrel::test
