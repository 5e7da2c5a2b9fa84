// The plug-in played through the sound-device output to ALSA's "null"
// device, paced by the real clock: the end-of-file message, pause and seek.

#include "PlayFixtures.h"
#include "cli/PluginHost.h"
#include "cli/play/SoundOutModule.h"
#include "host/PluginExport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ombrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Waits up to `limitMs` for the condition.
template <typename Condition>
bool eventually(Condition condition, int limitMs = 2000) {
    const auto start = Clock::now();
    while (msSince(start) < limitMs) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { soundDevice().setDeviceName("null"); }

    test::ScratchFolder folder;
};

TEST_F(PlaybackTest, PlaysToTheEndInRealTimeAndReportsEndOfFileAfterTheLastFrame) {
    const std::string path = folder.write("song.dtm", test::shortSong(8)); // 960 ms
    PluginHost host(winampGetInModule2(), soundOutModule());
    const auto start = Clock::now();
    ASSERT_EQ(host.play(path), 0);
    EXPECT_EQ(host.lengthMs(), 960);
    DeviceOutput& device = soundDevice();
    ASSERT_TRUE(device.isOpen());

    // The decode thread keeps the ring buffer ahead of the device.
    EXPECT_TRUE(eventually([&] { return device.clock().pendingFrames() > 44100 / 4; }));
    EXPECT_FALSE(host.endOfFile());

    ASSERT_TRUE(host.waitForEndOfFile(5000));
    const int wallMs = msSince(start);
    // Paced by the clock: the message comes once the song has been heard.
    EXPECT_GE(wallMs, 900);
    EXPECT_LT(wallMs, 3000);
    EXPECT_EQ(device.isPlaying(), 0);
    EXPECT_EQ(device.clock().pendingFrames(), 0);
    // Everything written was played: the song's blocks (the plug-in stops at
    // the block boundary where the sequencer reports the end).
    EXPECT_GE(device.outputTime(), 900);
    EXPECT_EQ(device.outputTime(), device.writtenTime());
    host.stop();
    EXPECT_FALSE(device.isOpen());
}

TEST_F(PlaybackTest, PauseHoldsTheTimeAndTheEndUntilResumed) {
    const std::string path = folder.write("song.dtm", test::shortSong(8));
    PluginHost host(winampGetInModule2(), soundOutModule());
    ASSERT_EQ(host.play(path), 0);
    DeviceOutput& device = soundDevice();
    ASSERT_TRUE(eventually([&] { return device.outputTime() >= 200; }));

    host.pause();
    EXPECT_TRUE(host.paused());
    // The time stops (within a device period on an idle machine).
    ASSERT_TRUE(eventually([&] {
        const int before = device.outputTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return device.outputTime() == before;
    }));
    const int held = device.outputTime();
    const int heldPlugin = host.outputTimeMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(device.outputTime(), held);
    // The plug-in's time only moves by the rounding of blocks it may still
    // have written into the buffer.
    EXPECT_NEAR(host.outputTimeMs(), heldPlugin, 3);
    EXPECT_FALSE(host.endOfFile()); // longer than the song, but paused
    EXPECT_EQ(device.isPlaying(), 1);

    host.unpause();
    EXPECT_FALSE(host.paused());
    EXPECT_TRUE(eventually([&] { return device.outputTime() > held + 50; }));
    EXPECT_TRUE(host.waitForEndOfFile(5000));
}

TEST_F(PlaybackTest, SeekFlushesAndPlaysOnFromTheTarget) {
    const std::string path = folder.write("song.dtm", test::shortSong(64)); // 7680 ms
    PluginHost host(winampGetInModule2(), soundOutModule());
    ASSERT_EQ(host.play(path), 0);
    DeviceOutput& device = soundDevice();
    ASSERT_TRUE(eventually([&] { return device.outputTime() >= 100; }));

    host.seek(6500);
    // The flush restarts the output's times at the target.
    ASSERT_TRUE(eventually([&] { return device.outputTime() >= 6500; }, 1000));
    EXPECT_GE(host.outputTimeMs(), 6400);
    EXPECT_LT(host.outputTimeMs(), 7000);
    // Backwards again, then on to the end from there.
    host.seek(7000);
    ASSERT_TRUE(eventually([&] { return device.outputTime() >= 7000; }, 1000));
    const auto start = Clock::now();
    ASSERT_TRUE(host.waitForEndOfFile(5000));
    EXPECT_GE(msSince(start), 500); // the rest of the song, not all of it
    EXPECT_LT(msSince(start), 3000);
}

TEST_F(PlaybackTest, SeekPastTheEndEndsTheSong) {
    const std::string path = folder.write("song.dtm", test::shortSong(64));
    PluginHost host(winampGetInModule2(), soundOutModule());
    ASSERT_EQ(host.play(path), 0);
    host.seek(100000);
    EXPECT_TRUE(host.waitForEndOfFile(3000));
}

TEST_F(PlaybackTest, ReplayAfterStopStartsAgainAtZero) {
    const std::string path = folder.write("song.dtm", test::shortSong(64));
    PluginHost host(winampGetInModule2(), soundOutModule());
    ASSERT_EQ(host.play(path), 0);
    DeviceOutput& device = soundDevice();
    ASSERT_TRUE(eventually([&] { return device.outputTime() >= 300; }));
    host.stop();
    ASSERT_EQ(host.play(path), 0);
    EXPECT_LT(device.outputTime(), 100);
    EXPECT_LT(host.outputTimeMs(), 100);
    host.stop();
}

TEST_F(PlaybackTest, AnUnknownDeviceFailsThePlayWithTheDevicesReason) {
    soundDevice().setDeviceName("no-such-device-ombrel");
    const std::string path = folder.write("song.dtm", test::shortSong(8));
    PluginHost host(winampGetInModule2(), soundOutModule());
    EXPECT_NE(host.play(path), 0);
    EXPECT_NE(soundDevice().lastError().find("no-such-device-ombrel"), std::string::npos);
    EXPECT_FALSE(soundDevice().isOpen());
}

TEST_F(PlaybackTest, VolumeFromThePluginReachesTheOutputAndMinus666KeepsIt) {
    const std::string path = folder.write("song.dtm", test::shortSong(8));
    PluginHost host(winampGetInModule2(), soundOutModule());
    ASSERT_EQ(host.play(path), 0);
    host.setVolume(100);
    EXPECT_EQ(soundDevice().volume(), 100);
    host.setVolume(-666);
    EXPECT_EQ(soundDevice().volume(), 100);
    host.stop();
    // The next song's Play calls SetVolume(-666): the volume stays.
    ASSERT_EQ(host.play(path), 0);
    EXPECT_EQ(soundDevice().volume(), 100);
    host.setVolume(255);
}

} // namespace
} // namespace ombrel::cli
