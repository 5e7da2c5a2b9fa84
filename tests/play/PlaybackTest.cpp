// SPDX-License-Identifier: MIT
// Sessions played through the sound-device output to ALSA's "null" device,
// paced by the real clock: a song takes its own time, the output's clock
// follows the song's time from a start, and nothing is heard twice.

#include "PlayFixtures.h"
#include "cli/play/DeviceOutput.h"
#include "cli/play/PlayCommand.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ombrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point start) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(Playback, PlaysToTheEndInRealTimeAndEverythingWrittenIsPlayed) {
    test::ScratchFolder folder;
    const std::string path = folder.write("song.dtm", test::shortSong(8)); // 960 ms
    DeviceOutput device;
    PlayOptions options;
    options.device = "null";
    options.files = {path};
    const auto start = Clock::now();
    testing::internal::CaptureStdout();
    EXPECT_EQ(playFiles(options, device, PlayView::Quiet), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // quiet: nothing printed
    const int wallMs = msSince(start);
    // Paced by the clock: the song ends once it has been heard.
    EXPECT_GE(wallMs, 900);
    EXPECT_LT(wallMs, 3000);
    // The starting block and the song's 48 ticks, every frame played.
    EXPECT_GE(device.clock().outputMsExact(), 900.0);
    EXPECT_EQ(device.clock().pendingFrames(), 0);
    EXPECT_EQ(device.clock().playedFrames(), 576 + 48 * 882);
}

TEST(Playback, AStartTimeRestartsTheOutputsClockThere) {
    test::ScratchFolder folder;
    const std::string path = folder.write("song.dtm", test::shortSong(64)); // 7680 ms
    DeviceOutput device;
    PlayOptions options;
    options.device = "null";
    options.files = {path};
    options.range.startMs = 7000;
    const auto start = Clock::now();
    EXPECT_EQ(playFiles(options, device, PlayView::Quiet), 0);
    EXPECT_GE(msSince(start), 500); // the rest of the song, not all of it
    EXPECT_LT(msSince(start), 3000);
    EXPECT_GE(device.clock().outputMsExact(), 7600.0);
    EXPECT_LT(device.clock().outputMsExact(), 7800.0);
}

} // namespace
} // namespace ombrel::cli
