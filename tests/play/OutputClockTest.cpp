// SPDX-License-Identifier: MIT
#include "cli/play/OutputClock.h"

#include <gtest/gtest.h>

namespace ombrel::cli {
namespace {

TEST(OutputClock, TimesCountFramesFromTheRestartTime) {
    struct Case {
        int startMs;
        int64_t writtenBytes;
        int64_t playedFrames;
        int writtenMs;
        int outputMs;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {0, 2304, 0, 13, 0},              // one block: 576 frames = 13.06 ms
        {0, 176400, 44100, 1000, 1000},   // one second written and played
        {0, 176400, 44099, 1000, 999},    // rounded down
        {5000, 4 * 441, 441, 5010, 5010}, // counted on from a seek target
        {0, 4 * 100, 1000, 2, 2},         // never more played than written
        {0, 4 * 100 + 3, 0, 2, 0},        // a partial frame does not count
    };
    for (const Case& c : cases) {
        OutputClock clock;
        clock.configure(44100, 4);
        clock.restart(c.startMs);
        clock.addWritten(c.writtenBytes);
        clock.setPlayedFrames(c.playedFrames);
        EXPECT_EQ(clock.writtenMs(), c.writtenMs) << c.startMs << " " << c.writtenBytes;
        EXPECT_EQ(clock.outputMs(), c.outputMs) << c.startMs << " " << c.playedFrames;
    }
}

TEST(OutputClock, PlayedFramesOnlyGrowAndRestartForgetsEverything) {
    OutputClock clock;
    clock.configure(44100, 4);
    clock.addWritten(4 * 44100);
    clock.setPlayedFrames(1000);
    clock.setPlayedFrames(500); // a device delay that grew for a moment
    EXPECT_EQ(clock.playedFrames(), 1000);
    EXPECT_EQ(clock.pendingFrames(), 43100);
    EXPECT_NEAR(clock.outputMsExact(), 1000 * 1000.0 / 44100, 1e-9);

    clock.restart(2500);
    EXPECT_EQ(clock.writtenFrames(), 0);
    EXPECT_EQ(clock.playedFrames(), 0);
    EXPECT_EQ(clock.pendingFrames(), 0);
    EXPECT_EQ(clock.writtenMs(), 2500);
    EXPECT_EQ(clock.outputMs(), 2500);
}

TEST(OutputClock, MonoFramesAreTwoBytes) {
    OutputClock clock;
    clock.configure(22050, 2);
    clock.addWritten(2 * 22050);
    EXPECT_EQ(clock.writtenMs(), 1000);
}

} // namespace
} // namespace ombrel::cli
