// SPDX-License-Identifier: MIT
// Songs that can never end end where their flow first repeats, however far
// into a stretch of rows played before that comes: within the states the
// history keeps, just past them, and far past them, with the cycle
// beginning before the states kept run out or after. The length and the
// frames rendered are exact; seeks and repeats follow the same ends.

#include "support/FlowSongs.h"

#include "loader/ModuleFile.h"
#include "session/Session.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace ombrel::test
