// SPDX-License-Identifier: MIT
// The sound-device output on its own, on ALSA's "null" device.

#include "cli/play/DeviceOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace ombrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Polls the condition every 2 ms until it holds or limitMs has passed. The tests need this because
// playback runs on its own thread and ends at no exact moment.
template <typename Condition>
bool eventually(Condition condition, int limitMs = 2000) {
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(limitMs)) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check, so a condition that came true during the final sleep still counts.
    return condition();
}

// GoogleTest builds a new fixture for each test, so volume, times and thread starter never carry
// over from one test to the next.
class DeviceOutputTest : public ::testing::Test {
protected:
    void SetUp() override { output.setDeviceName("null"); }

    // Writes silence sized for 44100 Hz, 16-bit stereo, 4 bytes a frame: 100 ms is 4410 frames or
    // 17640 bytes. It fits only an output opened with that format.
    void writeMs(int ms) {
        std::vector<char> silence(static_cast<size_t>(44100 * ms / 1000 * 4), 0);
        output.write(silence.data(), static_cast<int>(silence.size()));
    }

    DeviceOutput output;
};

TEST_F(DeviceOutputTest, OpenReportsItsLatencyAndTheRingBuffersRoom) {
    const int latency = output.open(44100, 2, 16, -1, -1);
    ASSERT_GE(latency, DeviceOutput::kDefaultBufferMs);
    EXPECT_EQ(latency, DeviceOutput::kDefaultBufferMs + output.deviceLatencyMs());
    // The empty ring buffer holds half a second: 22050 frames of 4 bytes, 88200 bytes.
    EXPECT_EQ(output.canWrite(), 44100 / 2 * 4);
    EXPECT_EQ(output.isPlaying(), 0);
    EXPECT_EQ(output.outputTime(), 0);
    EXPECT_EQ(output.writtenTime(), 0);

    writeMs(100);
    EXPECT_EQ(output.writtenTime(), 100);
    EXPECT_EQ(output.isPlaying(), 1);
    // Not an exact value, because the output thread may already have taken some or all of the
    // data.
    EXPECT_LE(output.canWrite(), 44100 / 2 * 4);
    ASSERT_TRUE(eventually([&] { return output.isPlaying() == 0; }));
    EXPECT_EQ(output.outputTime(), 100);
    EXPECT_EQ(output.canWrite(), 44100 / 2 * 4);
    EXPECT_EQ(output.underruns(), 0);
    output.close();
    EXPECT_EQ(output.canWrite(), 0);
}

// The first call fails on the sample size, the second on the channel count; both give a negative
// result and leave the output closed.
TEST_F(DeviceOutputTest, FormatsOtherThan16BitAreRefused) {
    EXPECT_LT(output.open(44100, 2, 8, -1, -1), 0);
    EXPECT_LT(output.open(44100, 6, 16, -1, -1), 0);
    EXPECT_FALSE(output.lastError().empty());
    EXPECT_FALSE(output.isOpen());
}

TEST_F(DeviceOutputTest, FlushEmptiesTheBufferAndCountsOnFromTheGivenTime) {
    ASSERT_GE(output.open(44100, 2, 16, -1, -1), 0);
    writeMs(400);
    // Drops what is left of the 400 ms and restarts both clocks at 30000, so the 50 ms written
    // next end at 30050.
    output.flush(30000);
    EXPECT_EQ(output.isPlaying(), 0);
    EXPECT_EQ(output.writtenTime(), 30000);
    EXPECT_EQ(output.outputTime(), 30000);
    EXPECT_EQ(output.canWrite(), 44100 / 2 * 4);
    writeMs(50);
    EXPECT_EQ(output.writtenTime(), 30050);
    ASSERT_TRUE(eventually([&] { return output.isPlaying() == 0; }));
    EXPECT_EQ(output.outputTime(), 30050);
}

TEST_F(DeviceOutputTest, FlushWhilePausedStaysPaused) {
    ASSERT_GE(output.open(44100, 2, 16, -1, -1), 0);
    writeMs(300);
    // pause returns the previous state: 0 here, and 1 when the pause is lifted below.
    EXPECT_EQ(output.pause(1), 0);
    output.flush(1000);
    writeMs(100);
    // Longer than the 100 ms just written, so an output that the flush had set running again would
    // show a later time than 1000.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(output.outputTime(), 1000);
    // Data waiting in a paused output still counts as playing.
    EXPECT_EQ(output.isPlaying(), 1);
    EXPECT_EQ(output.pause(0), 1);
    ASSERT_TRUE(eventually([&] { return output.isPlaying() == 0; }));
    EXPECT_EQ(output.outputTime(), 1100);
}

TEST_F(DeviceOutputTest, HoldingRefusesDataUntilTheNextFlush) {
    ASSERT_GE(output.open(44100, 2, 16, -1, -1), 0);
    output.holdUntilFlush();
    // The buffer is empty, yet no room is reported, so a writer that asks first adds nothing
    // before the flush.
    EXPECT_EQ(output.canWrite(), 0);
    output.flush(5000);
    EXPECT_GT(output.canWrite(), 0);
}

// Volume scales by volume / 255: 20000 * 128 / 255 gives 10039. A pan fades the opposite side in
// steps of 1/128: pan 127 leaves the left 20000 * 1 / 128 = 156, and -128 silences the right.
TEST(DeviceOutputScale, VolumeAndPanScaleEachSide) {
    struct Case {
        int volume;
        int pan;
        int16_t left;
        int16_t right;
    };
    const Case cases[] = {
        {255, 0, 20000, -20000}, // unchanged
        {0, 0, 0, 0},
        {128, 0, 10039, -10039},
        {255, 64, 10000, -20000},  // pan right: left fades
        {255, -64, 20000, -10000}, // pan left: right fades
        {255, 127, 156, -20000},
        {255, -128, 20000, 0},
    };
    for (const Case& c : cases) {
        int16_t frame[2] = {20000, -20000};
        DeviceOutput::scaleSamples(frame, 1, 2, c.volume, c.pan);
        EXPECT_EQ(frame[0], c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(frame[1], c.right) << c.volume << " " << c.pan;
    }
    int16_t mono[2] = {1000, -1000};
    DeviceOutput::scaleSamples(mono, 2, 1, 51, 100); // a pan does not apply to mono
    EXPECT_EQ(mono[0], 200);
    EXPECT_EQ(mono[1], -200);
}

// -666 has to be recognised before the clamp, which would otherwise turn it into 0 as it does -5.
TEST_F(DeviceOutputTest, VolumeIsClampedAndMinus666KeepsIt) {
    output.setVolume(300);
    EXPECT_EQ(output.volume(), 255);
    output.setVolume(40);
    output.setVolume(-666);
    EXPECT_EQ(output.volume(), 40);
    output.setVolume(-5);
    EXPECT_EQ(output.volume(), 0);
    output.setPan(-500);
    EXPECT_EQ(output.pan(), -128);
}

// The exception from the starter must not leave open; it becomes a negative result and an error
// text that begins with the fixed prefix.
TEST_F(DeviceOutputTest, AThreadThatCannotStartFailsTheOpenWithTheReason) {
    output.setThreadStarter([](DeviceOutput*) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_LT(output.open(44100, 2, 16, 500, 0), 0);
    EXPECT_FALSE(output.isOpen());
    EXPECT_EQ(output.lastError().rfind("cannot start the output thread: ", 0), 0u) << output.lastError();
    // Once threads start again, the output opens.
    output.setThreadStarter(nullptr);
    EXPECT_GT(output.open(44100, 2, 16, 500, 0), 0);
    EXPECT_TRUE(output.isOpen());
    output.close();
}

} // namespace
} // namespace ombrel::cli
