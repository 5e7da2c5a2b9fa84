// SPDX-License-Identifier: MIT
// The library's session at 44100 Hz, 16-bit, against the plug-in on a fresh
// play: the same bytes from the start and after a seek, the first silent
// block included, up to the song's end.

#include "host/HostHarness.h"
#include "support/DtmBuilder.h"

#include "ombrel/ombrel.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ombrel::test {
namespace {

// Everything the plug-in writes from Play (and a seek made before the first
// block) to its end-of-file message.
std::vector<uint8_t> pluginBytes(const std::string& path, int seekMs) {
    HostHarness h;
    h.canWrite = 0;
    EXPECT_EQ(h.record().Play(path.c_str()), 0);
    if (seekMs >= 0) {
        EXPECT_TRUE(h.waitForCount("CanWrite", 1));
        h.record().SetOutputTime(seekMs);
        EXPECT_TRUE(h.waitForCount("Flush", 1));
    }
    h.canWrite = 1 << 20;
    EXPECT_TRUE(h.waitForCount("PostMessage", 1, 60000));
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& block : h.writes()) {
        all.insert(all.end(), block.begin(), block.end());
    }
    h.record().Stop();
    return all;
}

std::vector<uint8_t> sessionBytes(const std::string& path, int seekMs) {
    ombrel_song* song = nullptr;
    char reason[256];
    EXPECT_EQ(ombrel_open_file(path.c_str(), nullptr, &song, reason, sizeof reason), OMBREL_OK) << reason;
    if (song == nullptr) {
        return {};
    }
    if (seekMs >= 0) {
        ombrel_seek(song, seekMs);
    }
    std::vector<uint8_t> all;
    std::vector<int16_t> buffer(2 * 1000);
    size_t got = 0;
    while (ombrel_render_s16(song, buffer.data(), 1000, &got) == OMBREL_OK) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
        all.insert(all.end(), bytes, bytes + 4 * got);
    }
    ombrel_close(song);
    return all;
}

TEST(SessionMatchesPlugin, SameBytesFromTheStartAndAfterASeek) {
    // A song with stereo, 16-bit and 2.04 cells (the demo files), and a
    // short one that ends within its first seconds.
    std::vector<std::string> files;
    for (const char* name : {"demo.dtm", "demo-packed.dtm", "demo-classic.dtm"}) {
        files.push_back(std::string(OMBREL_SOURCE_DIR) + "/examples/" + name);
    }
    files.push_back(writeTempFile("session-short.dtm", shortSong(24)));
    for (const std::string& file : files) {
        for (int seekMs : {-1, 0, 100, 1500, 5000, 40000, 600000}) {
            const std::vector<uint8_t> plugin = pluginBytes(file, seekMs);
            const std::vector<uint8_t> session = sessionBytes(file, seekMs);
            EXPECT_EQ(plugin.size(), session.size()) << file << " from " << seekMs;
            EXPECT_TRUE(plugin == session) << file << " from " << seekMs;
        }
    }
}

// What the plug-in writes for `second`, from Play to its end-of-file
// message, played after `first` on the same engine (the same file: played
// again), which it plays to its end, or stops after about `stopAfterMs`.
std::vector<uint8_t> playedAfter(const std::string& first, const std::string& second, int stopAfterMs) {
    HostHarness h;
    EXPECT_EQ(h.record().Play(first.c_str()), 0);
    if (stopAfterMs < 0) {
        EXPECT_TRUE(h.waitForCount("PostMessage", 1, 60000));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
    }
    h.record().Stop();
    h.clear();
    EXPECT_EQ(h.record().Play(second.c_str()), 0);
    EXPECT_TRUE(h.waitForCount("PostMessage", 1, 60000));
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& block : h.writes()) {
        all.insert(all.end(), block.begin(), block.end());
    }
    h.record().Stop();
    return all;
}

// A song played again, or after another, begins with its first tick as on
// a fresh play (the tick in progress when the song before ended is not
// finished first): the bytes of the library's render. Songs whose last
// tick ends at other places in the blocks: rows of one to three ticks at
// tempos whose ticks are not whole blocks, ends at the last position and
// by a jump back.
TEST(SessionMatchesPlugin, ASongPlayedAgainOrAfterAnotherGivesTheBytesOfAFreshPlay) {
    struct Case {
        int rows, speed, tempo;
        bool jumpBack;
    };
    const Case cases[] = {{24, 6, 125, false}, {17, 1, 255, false}, {9, 3, 32, false},
                          {13, 2, 77, true},   {11, 1, 140, false}, {5, 5, 201, true}};
    std::vector<std::string> files;
    for (const Case& c : cases) {
        DtmBuilder b;
        b.setTracks(4).setSpeed(c.speed).setTempo(c.tempo);
        std::vector<int8_t> square(64);
        for (size_t i = 0; i < square.size(); ++i) {
            square[i] = i < 32 ? 90 : -90;
        }
        InstrumentSpec spec = InstrumentSpec::from8(square);
        spec.loopLength = 64;
        const int ins = b.addInstrument(spec);
        const int p = b.addPattern(c.rows);
        for (int row = 0; row < c.rows; ++row) {
            b.setCell(p, row, row % 4, {.period = 428 - 6 * row, .instrument = ins});
        }
        if (c.jumpBack) {
            b.setCell(p, c.rows - 1, 3, {.effect = 11, .param = 0});
        }
        files.push_back(writeTempFile("again-" + std::to_string(files.size()) + ".dtm", b.build()));
    }
    files.push_back(std::string(OMBREL_SOURCE_DIR) + "/examples/demo.dtm");
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string& file = files[k];
        const std::vector<uint8_t> fresh = sessionBytes(file, -1);
        const std::string& before = files[(k + 1) % files.size()];
        for (const auto& [first, stopAfterMs] : {std::pair{file, -1}, std::pair{file, 30}, std::pair{before, -1}}) {
            const std::vector<uint8_t> played = playedAfter(first, file, stopAfterMs);
            EXPECT_EQ(played.size(), fresh.size()) << file << " after " << first << ", stopped after " << stopAfterMs;
            EXPECT_TRUE(played == fresh) << file << " after " << first << ", stopped after " << stopAfterMs;
        }
    }
}

} // namespace
} // namespace ombrel::test
