// SPDX-License-Identifier: MIT
// Songs that can never end end where their flow first repeats, however far
// into a stretch of rows played before that comes: within the states the
// history keeps, just past them, and far past them, with the cycle
// beginning before the states kept run out or after. The length and the
// frames rendered are exact; seeks and repeats follow the same ends.

#include "support/DtmBuilder.h"
#include "support/FlowSongs.h"

#include "loader/ModuleFile.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

struct FlowCase {
    int64_t rowStarts;
    bool lead;
};

// No lead: the stretch's first state comes back. A lead: the cycle begins
// L + 1 row starts into the stretch (past the states kept from 5000 on).
const FlowCase kCases[] = {{1000, false}, {2047, false}, {2049, false}, {5000, false}, {20000, false},
                           {1000, true},  {4356, true},  {5000, true},  {20000, true}};

TEST(FlowEnd, SongsEndAtTheirFirstRepeatWhateverItsDistance) {
    for (const FlowCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.rowStarts) + (c.lead ? " with a lead" : ""));
        const LongFlowSong song = longFlowSong(c.rowStarts, c.lead);
        // A low rate keeps the render short: 160 frames a tick.
        Session::Settings settings;
        settings.rate = 8000;
        Session session(settings);
        std::string reason;
        ASSERT_EQ(session.open(song.image.data(), song.image.size(), reason), OpenStatus::Ok) << reason;
        EXPECT_NEAR(session.lengthMs(), static_cast<double>(song.ticks) * 20.0, 1e-6);

        std::vector<int16_t> buffer(2 * 4096);
        int64_t frames = 0;
        for (size_t got; (got = session.render(buffer.data(), 4096)) > 0;) {
            frames += static_cast<int64_t>(got);
        }
        EXPECT_EQ(frames, kBlockFrames + song.ticks * 160);
    }
}

// A song of long patterns (rows past the 256 marked as played) full of
// pattern loops, loop starts, delays, speed and tempo, now and then a break
// or a jump, from a seed.
std::vector<uint8_t> loopingSong(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    DtmBuilder b;
    const int tracks = pick(1, 8);
    b.setTracks(tracks).setSpeed(pick(1, 4)).setTempo(pick(32, 255));
    InstrumentSpec spec = InstrumentSpec::from8(std::vector<int8_t>(32, 50));
    spec.loopLength = 32;
    const int ins = b.addInstrument(spec);
    const int patterns = pick(1, 3);
    for (int p = 0; p < patterns; ++p) {
        const int rows = pick(260, 700);
        b.addPattern(rows);
        const int sparse = pick(2, 30);
        for (int r = 0; r < rows; ++r) {
            for (int t = 0; t < tracks; ++t) {
                if (pick(0, sparse) != 0) {
                    continue;
                }
                CellSpec c{};
                switch (pick(0, 11)) {
                case 0: case 1: c = {.effect = 14, .param = 0x60}; break;
                case 2: case 3: case 4: c = {.effect = 14, .param = 0x60 | pick(1, 15)}; break;
                case 5: c = {.effect = 14, .param = 0xE0 | pick(0, 15)}; break;
                case 6: c = {.effect = 15, .param = pick(0, 31)}; break;
                case 7: c = {.effect = 15, .param = pick(32, 255)}; break;
                case 8: if (pick(0, 20) == 0) c = {.effect = 13, .param = pick(0, 0x99)}; break;
                case 9: if (pick(0, 40) == 0) c = {.effect = 11, .param = pick(0, 300)}; break;
                default: c = {.period = 300 + pick(0, 100), .instrument = ins, .effect = pick(0, 1) ? 0 : 10,
                              .param = pick(0, 255)};
                }
                b.setCell(p, r, t, c);
            }
        }
    }
    std::vector<int> order(static_cast<size_t>(pick(1, 300)));
    for (int& entry : order) {
        entry = pick(0, patterns - 1);
    }
    b.setOrder(order);
    return b.build();
}

// Where the copy that plays a stretch ahead finds the song's end and the
// song takes over its state, the stretch that repeats is found all the
// same: it begins where the row-by-row engine found it, before the end.
TEST(FlowEnd, TheStretchThatRepeatsIsFoundWhereALookAheadEndsTheSong) {
    struct Case {
        uint32_t seed;
        double firstMs;
        double endMs;
    };
    const Case cases[] = {{463 * 7919 + 568, 4'051'890.0, 4'358'775.0},
                          {464 * 7919 + 568, 5'052'778.0, 5'111'363.0},
                          {716 * 7919 + 568, 5'860'060.0, 5'860'677.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        const std::vector<uint8_t> image = loopingSong(c.seed);
        Session session{Session::Settings{}};
        std::string reason;
        ASSERT_EQ(session.open(image.data(), image.size(), reason), OpenStatus::Ok) << reason;
        const SongMap::Ending& end = session.ending();
        EXPECT_EQ(end.kind, SongEndKind::RepeatsForEver);
        EXPECT_NEAR(end.endMs, c.endMs, 1.0);
        EXPECT_NEAR(end.firstMs, c.firstMs, 1.0);
    }
}

TEST(FlowEnd, SeeksAndRepeatsFollowTheSameEnds) {
    for (const FlowCase& c : {kCases[3], kCases[7]}) {
        SCOPED_TRACE(std::to_string(c.rowStarts) + (c.lead ? " with a lead" : ""));
        const LongFlowSong song = longFlowSong(c.rowStarts, c.lead);
        for (int32_t repeats : {0, 2}) {
            Session::Settings settings;
            settings.rate = 8000;
            settings.repeats = repeats;
            Session session(settings);
            std::string reason;
            ASSERT_EQ(session.open(song.image.data(), song.image.size(), reason), OpenStatus::Ok) << reason;
            const double length = session.lengthMs();
            if (repeats == 0) {
                EXPECT_NEAR(length, static_cast<double>(song.ticks) * 20.0, 1e-6);
            } else {
                EXPECT_GT(length, static_cast<double>(song.ticks) * 20.0);
            }
            // A seek half-way: the starting block and the rest. The seek's
            // silent renders run the song ahead of their count (ticks of 55
            // frames at 2756 Hz last 19.956 ms) and up to a render past it.
            const double target = length / 2;
            session.seek(target);
            std::vector<int16_t> buffer(2 * 4096);
            int64_t frames = 0;
            for (size_t got; (got = session.render(buffer.data(), 4096)) > 0;) {
                frames += static_cast<int64_t>(got);
            }
            const double restMs = static_cast<double>(frames - kBlockFrames) / 8.0;
            EXPECT_LE(restMs, length - target) << repeats;
            EXPECT_GE(restMs, length - target * 1.0025 - 40.0) << repeats;
            session.seek(length + 1.0);
            EXPECT_TRUE(session.ended());
        }
    }
}

TEST(FlowEnd, TheDayLongCutFallsAtTheFirstTickThatReachesIt) {
    // A song that runs to the cut (rows never marked, no state twice), and
    // a short loop at tempo 130 repeated more often than a day holds: the
    // length computation (rows at once, stretches worked out ahead) and
    // playback's sequencer, tick by tick, cut at the same tick, the first
    // whose end reaches 24 hours of song time; the length heard is that
    // many ticks of the whole frames the rate gives them.
    DtmBuilder loop;
    loop.setTracks(4).setSpeed(6).setTempo(130);
    loop.addInstrument(InstrumentSpec::from8(std::vector<int8_t>(64, 40)));
    loop.addPattern(16);
    loop.setCell(0, 0, 0, {.period = 428, .instrument = 1});
    loop.setCell(0, 15, 0, {.effect = 11, .param = 0});
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        int32_t repeats;
        double tickRate;
    } cases[] = {{"a day long", dayLongSong(4), 0, 102.0}, {"a loop at tempo 130", loop.build(), 100000, 52.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadFailure failure;
        auto module = loadModuleImage(c.image.data(), c.image.size(), failure);
        ASSERT_NE(module, nullptr);
        Mixer length(kDefaultRate, kBlockFrames, /*withOutput=*/false);
        length.setModule(module.get());
        length.setRepeatCount(c.repeats);
        const double songMs = length.computeLength();
        EXPECT_GE(songMs, kMaxSongMs);
        EXPECT_LT(songMs, kMaxSongMs + 1000.0 / c.tickRate);

        Mixer play(kDefaultRate, kBlockFrames, /*withOutput=*/false);
        play.setModule(module.get());
        play.setRepeatCount(c.repeats);
        play.start();
        while (!play.sequencer.songEnded) {
            play.sequencer.tick();
        }
        EXPECT_EQ(play.sequencer.elapsedMs, songMs);
        const int64_t ticks = play.sequencer.ticksCounted();

        Session::Settings settings;
        settings.repeats = c.repeats;
        Session session(settings);
        std::string reason;
        ASSERT_EQ(session.open(c.image.data(), c.image.size(), reason), OpenStatus::Ok) << reason;
        const int64_t perTick = static_cast<int64_t>(kDefaultRate / c.tickRate);
        EXPECT_DOUBLE_EQ(session.lengthMs(), static_cast<double>(ticks * perTick) * 1000.0 / kDefaultRate);
    }
}

} // namespace
} // namespace ombrel::test
