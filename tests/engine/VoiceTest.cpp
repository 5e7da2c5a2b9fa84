// SPDX-License-Identifier: MIT
#include "mixer/Voice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace ombrel {
namespace {

constexpr int kRate = 44100;

std::vector<uint8_t> bytes8(std::vector<int8_t> values, int padding = 8) {
    std::vector<uint8_t> out(values.begin(), values.end());
    // The tests pass lengths without this zeroed tail, so a read a little past the last value, as
    // for interpolation, still lands inside the vector.
    out.resize(out.size() + padding, 0);
    return out;
}

// Little-endian words, as the loader stores 16-bit samples.
std::vector<uint8_t> bytes16(std::vector<int16_t> values, int padding = 8) {
    std::vector<uint8_t> out;
    for (int16_t v : values) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    out.resize(out.size() + padding, 0);
    return out;
}

Voice freshVoice() {
    Voice voice;
    voice.reset(kRate);
    return voice;
}

TEST(VoiceSample, PeriodToStep) {
    VoiceSample s;
    // 7093789 / 856 truncates to 8287, and 8287 * 4096 / 44100 truncates to 769. Periods outside
    // 40 to 4000 are clamped before the step is worked out.
    s.setPeriod(428, kRate);
    EXPECT_EQ(s.period, 428);
    EXPECT_EQ(s.step, 769);

    s.setPeriod(10, kRate);
    EXPECT_EQ(s.period, 40);
    s.setPeriod(5000, kRate);
    EXPECT_EQ(s.period, 4000);
    // frequency 7093789 / 8000 = 886; 886 * 4096 / 44100 = 82.
    EXPECT_EQ(s.step, 82);
}

TEST(VoiceSample, StepOfEveryPeriodAtTheBaseRate) {
    for (int rate : {44100, 2756, 48000, 8000, 1}) {
        for (int period = 40; period <= 4000; ++period) {
            VoiceSample s;
            s.setPeriod(period, rate);
            // Two truncating divisions in this order are part of the expected result. The 64-bit
            // type leaves room for the product, and a default VoiceSample has a rate that needs no
            // scaling of the constant.
            const int64_t frequency = 7093789 / (2 * period);
            ASSERT_EQ(s.step, frequency * 4096 / rate) << "period " << period << " at " << rate << " Hz";
        }
    }
}

TEST(VoiceSample, StepOfAFastSampleIsLimitedInsteadOfOverflowing) {
    VoiceSample s;
    s.sampleRate = 96000;
    // The period must be set after sampleRate, since setPeriod is what turns the rate into a step.
    // The product here is 4169240576, above the signed 32-bit limit, while the step itself is only
    // 1512786.
    s.setPeriod(40, 2756);
    // 96000 / 8363 * 7093789 rounds to 81430556; / 80 gives 1017881 Hz,
    // which times 4096 no longer fits 32 bits, though the step does.
    EXPECT_EQ(s.step, static_cast<int32_t>(int64_t{1017881} * 4096 / 2756));
    s.sampleRate = std::numeric_limits<int32_t>::max();
    // Here even the quotient exceeds 32 bits, so the step saturates at the largest value instead
    // of wrapping.
    s.setPeriod(40, 1);
    EXPECT_EQ(s.step, std::numeric_limits<int32_t>::max());
}

TEST(Voice, ResetIsSilentWithDefaultStep) {
    Voice voice = freshVoice();
    EXPECT_EQ(voice.render(), 0);
    EXPECT_EQ(voice.currentSample.step, 769);
    EXPECT_EQ(voice.currentSample.period, 428);
    EXPECT_EQ(voice.fadingSample.step, 769);
    EXPECT_EQ(voice.leftGain, 256);
    EXPECT_EQ(voice.rightGain, 256);
    EXPECT_TRUE(voice.rampVolumeChanges);
}

TEST(Voice, PanGains) {
    struct Case {
        int pan, left, right;
    } cases[] = {{-5, 256, 0}, {600, 0, 256}, {76, 256, 76}, {436, 76, 256}, {256, 256, 256}, {0, 256, 0}, {512, 0, 256}};
    for (const Case& c : cases) {
        Voice voice = freshVoice();
        voice.setPan(c.pan);
        EXPECT_EQ(voice.leftGain, c.left) << c.pan;
        EXPECT_EQ(voice.rightGain, c.right) << c.pan;
    }
}

TEST(Voice, VolumeIsClampedAndAppliesAtOnceWithoutRamp) {
    Voice voice = freshVoice();
    // With ramping off, volume follows targetVolume within the same call. Levels are clamped to 0
    // to 64 and stored times 256, so 65 becomes 64 * 256 = 16384.
    voice.rampVolumeChanges = 0;
    voice.setVolume(65);
    EXPECT_EQ(voice.currentSample.targetVolume, 16384);
    EXPECT_EQ(voice.currentSample.volume, 16384);
    voice.setVolume(-1);
    EXPECT_EQ(voice.currentSample.targetVolume, 0);
    EXPECT_EQ(voice.currentSample.volume, 0);

    voice.setVolume(40);
    // Slides start from the clamped level: 40 - 15 is 25, 25 - 30 stops at 0, and adding 100 to
    // that stops at 64.
    voice.slideVolume(-15);
    EXPECT_EQ(voice.currentSample.targetVolume, 25 * 256);
    voice.slideVolume(-30);
    EXPECT_EQ(voice.currentSample.targetVolume, 0);
    voice.slideVolume(100);
    EXPECT_EQ(voice.currentSample.targetVolume, 16384);
}

TEST(Voice, FullVolumeAppliesToTheVerySampleAfterAnUnrampedChange) {
    const auto data = bytes16({16384, 16384, 16384, 16384});
    Voice voice = freshVoice();
    voice.startSample(data.data(), 8, 0, 8, 8363, 16, 0);
    // Clearing the state skips the fade-in from the previous sample, which would otherwise scale
    // the first frames.
    voice.crossfadeState = 0;
    voice.rampVolumeChanges = 0;
    voice.setVolume(64);
    EXPECT_EQ(voice.render(), 16384);
}

TEST(Voice, VolumeRampFrameByFrame) {
    // A constant 16384 makes every output equal to the volume in use.
    const auto data = bytes16(std::vector<int16_t>(64, 16384));
    Voice voice = freshVoice();
    voice.startSample(data.data(), 128, 0, 128, 8363, 16, 0);
    voice.crossfadeState = 0;
    voice.setVolume(64); // rampVolumeChanges is set after reset
    std::vector<int> out;
    for (int i = 0; i < 100; ++i) {
        out.push_back(voice.renderSample(voice.currentSample));
    }
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 182);
    EXPECT_EQ(out[3], 364);
    // The first step shows on the third frame: 16384 * 1 / 90 = 182. The formula runs to 88 / 90,
    // or 16019, at frame 89, and frame 90 then goes straight to the target.
    for (int k = 2; k < 90; ++k) {
        EXPECT_EQ(out[k], 16384 * (k - 1) / 90) << k;
    }
    EXPECT_EQ(out[90], 16384);
    EXPECT_EQ(out[99], 16384);
    EXPECT_EQ(voice.currentSample.rampState, 0);

    // A ramp restarted half-way starts from the volume reached.
    voice.setVolume(32);
    EXPECT_EQ(voice.currentSample.rampStartVolume, 16384);
    // A downward ramp has the same delay: two frames at the old volume, then the first step of
    // 8192 / 90 = 91.
    EXPECT_EQ(voice.renderSample(voice.currentSample), 16384);
    EXPECT_EQ(voice.renderSample(voice.currentSample), 16384);
    EXPECT_EQ(voice.renderSample(voice.currentSample), 16384 - 8192 / 90);
}

TEST(Voice, CrossfadeFrameByFrame) {
    const auto oldData = bytes16(std::vector<int16_t>(400, 9000));
    const auto newData = bytes16(std::vector<int16_t>(400, -3000));
    Voice voice = freshVoice();
    voice.rampVolumeChanges = 0;
    voice.startSample(oldData.data(), 800, 0, 800, 8363, 16, 0);
    voice.setVolume(64);
    voice.setPeriod(428, kRate);
    // These 90 frames let the fade begun by the first startSample run out, so that the next start
    // fades from a steady 9000.
    for (int i = 0; i < 90; ++i) {
        voice.render();
    }
    ASSERT_EQ(voice.crossfadeState, 0);
    ASSERT_EQ(voice.render(), 9000);

    voice.startSample(newData.data(), 800, 0, 800, 8363, 16, 0);
    EXPECT_EQ(voice.crossfadeState, 2);
    // The new sample keeps the volume and step of the one it replaces.
    EXPECT_EQ(voice.currentSample.volume, 16384);
    EXPECT_EQ(voice.currentSample.step, 769);
    for (int k = 0; k < 90; ++k) {
        // Each side is weighted and truncated by itself before the sum. Frame 0 is still all old
        // sample; frame 1 is 8900 - 33 = 8867, and frame 89 is 100 - 2966 = -2866.
        EXPECT_EQ(voice.render(), (90 - k) * 9000 / 90 + k * -3000 / 90) << k;
    }
    EXPECT_EQ(voice.crossfadeState, 0);
    EXPECT_EQ(voice.crossfadeCount, 0);
    EXPECT_EQ(voice.render(), -3000);
}

TEST(Voice, SixteenBitLengthsAreHalved) {
    const auto data = bytes16(std::vector<int16_t>(501, 0));
    Voice voice = freshVoice();
    // The byte counts are odd on purpose: halving them to 16-bit elements drops the remainder, so
    // 1001, 101 and 301 become 500, 50 and 150.
    voice.startSample(data.data(), 1001, 101, 301, 8363, 16, 0);
    EXPECT_EQ(voice.currentSample.length, 500);
    EXPECT_EQ(voice.currentSample.loopStart, 50);
    EXPECT_EQ(voice.currentSample.loopLength, 150);
    EXPECT_EQ(voice.currentSample.position, 0);
}

TEST(Voice, OffsetOnMonoData) {
    const auto data8 = bytes8(std::vector<int8_t>(1000, 1));
    Voice voice = freshVoice();
    voice.startSample(data8.data(), 1000, 0, 0, 8363, 8, 0);
    voice.setOffset(999);
    EXPECT_EQ(voice.currentSample.position, 999 * 4096);
    // An offset equal to the length is already outside and restarts the sample at 0; it is not
    // held at the last frame.
    voice.setOffset(1000);
    EXPECT_EQ(voice.currentSample.position, 0);
    voice.setOffset(-4);
    EXPECT_EQ(voice.currentSample.position, 0);

    const auto data16 = bytes16(std::vector<int16_t>(500, 1));
    voice.startSample(data16.data(), 1000, 0, 0, 8363, 16, 0);
    // Offsets are in bytes, so 256 is element 128 of 16-bit data, and 1000 halves to 500, which is
    // the length.
    voice.setOffset(256);
    EXPECT_EQ(voice.currentSample.position, 128 * 4096);
    voice.setOffset(1000);
    EXPECT_EQ(voice.currentSample.position, 0);
}

TEST(Voice, OffsetOnStereoDataCountsInterleavedElements) {
    const auto data8 = bytes8(std::vector<int8_t>(100, 1));
    Voice voice = freshVoice();
    // The last argument picks a side of interleaved data. The length of 100 still counts elements,
    // which makes 50 frames, so an odd offset such as 11 rounds down to frame 5.
    voice.startSample(data8.data(), 100, 0, 0, 8363, 8, 1);
    voice.setOffset(11); // element 11, frame 5
    EXPECT_EQ(voice.currentSample.position, 5 * 4096);
    voice.setOffset(100);
    EXPECT_EQ(voice.currentSample.position, 0);

    const auto data16 = bytes16(std::vector<int16_t>(100, 1));
    voice.startSample(data16.data(), 200, 0, 0, 8363, 16, 2);
    voice.setOffset(22); // element 11, frame 5
    EXPECT_EQ(voice.currentSample.position, 5 * 4096);
    voice.setOffset(200); // element 100 = length
    EXPECT_EQ(voice.currentSample.position, 0);
}

TEST(Voice, LinearInterpolationAndSides) {
    // Interleaved: side 1 holds 10, 30, 50; side 2 holds -20, -40, -60.
    const auto data = bytes8({10, -20, 30, -40, 50, -60});
    Voice voice = freshVoice();
    voice.rampVolumeChanges = 0;
    voice.setVolume(64);
    voice.startSample(data.data(), 6, 0, 0, 8363, 8, 1);
    voice.crossfadeState = 0;
    voice.currentSample.step = 2048; // half a frame per sample
    // The factor 256 brings 8-bit values to 16-bit scale. Interpolation takes the next value of
    // the same side, so the half-way frame is (10 + 30) / 2 = 20.
    EXPECT_EQ(voice.render(), 10 * 256);
    EXPECT_EQ(voice.render(), 20 * 256);
    EXPECT_EQ(voice.render(), 30 * 256);

    // No step is set here because startSample keeps the 2048 from before, while the position goes
    // back to 0.
    voice.startSample(data.data(), 6, 0, 0, 8363, 8, 2);
    voice.crossfadeState = 0;
    EXPECT_EQ(voice.render(), -20 * 256);
    EXPECT_EQ(voice.render(), -30 * 256);

    voice.startSample(data.data(), 6, 0, 0, 8363, 8, 0);
    voice.crossfadeState = 0;
    voice.currentSample.step = 1024;
    EXPECT_EQ(voice.render(), 10 * 256);
    // A quarter of the way from 10 to -20: 2560 - 1920 = 640.
    EXPECT_EQ(voice.render(), 10 * 256 + ((-30 * 256) * 1024 >> 12));
}

TEST(Voice, NonLoopingSampleFallsSilentAndStays) {
    const auto data = bytes8({100, 100, 100});
    Voice voice = freshVoice();
    voice.rampVolumeChanges = 0;
    voice.setVolume(64);
    voice.startSample(data.data(), 3, 0, 1, 8363, 8, 0); // loop length 1: no loop
    voice.crossfadeState = 0;
    voice.currentSample.step = 4096;
    EXPECT_EQ(voice.render(), 25600);
    EXPECT_EQ(voice.render(), 25600);
    EXPECT_EQ(voice.render(), 25600);
    EXPECT_EQ(voice.render(), 0);
    // A finished sample must stop advancing as well as go silent, or its position would keep
    // growing for as long as the voice is rendered.
    const int64_t stopped = voice.currentSample.position;
    EXPECT_EQ(voice.render(), 0);
    EXPECT_EQ(voice.currentSample.position, stopped);
}

TEST(Voice, MonoLoopWrapsToLoopStart) {
    const auto data = bytes8({1, 2, 3, 4, 5, 6});
    Voice voice = freshVoice();
    voice.startSample(data.data(), 6, 2, 3, 8363, 8, 0);
    voice.currentSample.step = 4096;
    std::vector<int64_t> elements;
    for (int i = 0; i < 8; ++i) {
        elements.push_back(voice.currentSample.position >> 12);
        // The position is read before each call because the call also advances and wraps it. The
        // loop ends at 2 + 3 = 5, so element 5 is never reached although the sample has six.
        voice.renderSample(voice.currentSample);
    }
    EXPECT_EQ(elements, (std::vector<int64_t>{0, 1, 2, 3, 4, 2, 3, 4}));
}

TEST(Voice, StereoLoopWrapsToHalfTheLoopStartInFrames) {
    const auto data = bytes8(std::vector<int8_t>(20, 1));
    Voice voice = freshVoice();
    voice.startSample(data.data(), 20, 3, 10, 8363, 8, 1);
    voice.currentSample.step = 4096;
    for (int i = 0; i < 7; ++i) {
        voice.renderSample(voice.currentSample);
    }
    // Frame 7 is element 14 >= 13: back to 3 * 2048, half-way into frame 1.
    EXPECT_EQ(voice.currentSample.position, 3 * 2048);
}

TEST(Voice, OtherBitDepthsAreSilent) {
    const auto data = bytes8({100, 100, 100, 100});
    Voice voice = freshVoice();
    voice.rampVolumeChanges = 0;
    voice.setVolume(64);
    voice.startSample(data.data(), 4, 0, 0, 8363, 12, 0);
    voice.crossfadeState = 0;
    EXPECT_EQ(voice.render(), 0);
    // An unsupported depth also leaves the position alone, though the step is not zero.
    EXPECT_EQ(voice.currentSample.position, 0);
}

TEST(Voice, HostileLoopAndRateStayInsideTheData) {
    const auto data = bytes8({100, 100, 100, 100});
    Voice voice = freshVoice();
    voice.rampVolumeChanges = 0;
    voice.setVolume(64);
    // The loop end, -1000000 + 1000002, is a plausible 2 while its start lies far before the data.
    // No output is compared: a stray read shows only as a crash or in a build with a memory
    // checker.
    voice.startSample(data.data(), 4, -1000000, 1000002, std::numeric_limits<int32_t>::max(), 8, 2);
    // setPeriod has to follow startSample, which keeps the old step; only then does the new rate
    // enter the step.
    voice.setPeriod(40, 2756);
    for (int i = 0; i < 1000; ++i) {
        voice.render();
    }
    voice.startSample(data.data(), 4, 0, 4, -100000, 8, 0);
    voice.setPeriod(40, kRate);
    for (int i = 0; i < 1000; ++i) {
        voice.render();
    }
    SUCCEED();
}

TEST(Voice, SemitoneShifts) {
    // Positive shifts raise the pitch and so lower the period. The results are truncated and not
    // exact octaves throughout: twelve up gives 214, but twelve down gives 855, not 856.
    const int up[] = {403, 381, 359, 339, 320, 302, 285, 269, 254, 240, 226, 214, 201, 190, 179};
    const int down[] = {453, 480, 508, 539, 571, 605, 641, 679, 719, 762, 807, 855, 906, 960, 1017};
    Voice voice = freshVoice();
    for (int s = 1; s <= 15; ++s) {
        voice.setPeriodShifted(428, s, kRate);
        EXPECT_EQ(voice.currentSample.period, up[s - 1]) << s;
        voice.setPeriodShifted(428, -s, kRate);
        EXPECT_EQ(voice.currentSample.period, down[s - 1]) << -s;
    }
    // A shift of 0 is not an identity: 381 and 427 each lose one while 428 stays, so a shortcut
    // returning the period unchanged would fail here.
    voice.setPeriodShifted(381, 0, kRate);
    EXPECT_EQ(voice.currentSample.period, 380);
    voice.setPeriodShifted(427, 0, kRate);
    EXPECT_EQ(voice.currentSample.period, 426);
    voice.setPeriodShifted(428, 0, kRate);
    EXPECT_EQ(voice.currentSample.period, 428);
    voice.setPeriodShifted(40, 15, kRate);
    EXPECT_EQ(voice.currentSample.period, 40);
}

TEST(Voice, SlidePeriodClamps) {
    Voice voice = freshVoice();
    voice.slidePeriod(-1000, kRate);
    EXPECT_EQ(voice.currentSample.period, 40);
    voice.slidePeriod(5, kRate);
    EXPECT_EQ(voice.currentSample.period, 45);
    // 45 plus the largest 32-bit value overflows 32 bits, so the limit has to hold without forming
    // that sum in 32 bits.
    voice.slidePeriod(std::numeric_limits<int32_t>::max(), kRate);
    EXPECT_EQ(voice.currentSample.period, 4000);
}

} // namespace
} // namespace ombrel
