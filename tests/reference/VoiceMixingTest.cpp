// SPDX-License-Identifier: MIT
// The run-at-a-time voice loop (also measuring the peaks of its terms) and
// the soft-clip table against the literal per-frame voice and the soft-clip
// formula, on voices in random states (every sample kind, positions near
// loop ends and sample ends, ramps and cross-fades part way through, odd
// steps and hostile values) and on every sum of every track count.

#include "reference/ReferenceMixer.h"

#include "mixer/SoftClip.h"
#include "mixer/SoftClipTable.h"
#include "mixer/Voice.h"
#include "mixer/VoiceMixing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

// Fewer random voices where every frame costs many times more.
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kScale = 4;
#else
// The voice tests divide their trial counts by this, so the other branch's 4 turns 20000 trials
// into 5000.
constexpr int kScale = 1;
#endif

class VoiceDice {
public:
    explicit VoiceDice(uint64_t seed) : engine_(seed) {}

    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }

    // Sample data of `elements` elements plus the 8 bytes the loader adds,
    // and not a byte more: the address sanitizer sees any read beyond.
    const uint8_t* data(int elements, int bits) {
        const int size = elements * (bits == 8 ? 1 : 2) + 8;
        auto bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(chance(0.1) ? (chance(0.5) ? 0x80 : 0x7F) : between(0, 255));
        }
        buffers_.push_back(std::move(bytes));
        return buffers_.back().get();
    }

    void randomSample(VoiceSample& s) {
        const int roll = between(0, 99);
        // The last 5% get a depth of 12 or 0, neither of the two usual kinds.
        s.bits = roll < 45 ? 8 : roll < 95 ? 16 : between(0, 1) ? 12 : 0;
        s.stereoSide = between(0, 9) < 6 ? 0 : between(1, 2);
        s.length = chance(0.2) ? between(1, 12) : between(12, 3000);
        s.data = chance(0.03) ? nullptr : data(s.length, s.bits);
        s.loopStart = 0;
        s.loopLength = 0;
        if (chance(0.6)) {
            s.loopStart = between(0, s.length);
            // The loop may reach up to three elements past the sample's end. The 3 also keeps the
            // range valid when the loop starts right at the end: 2 to 3 instead of 2 to 0.
            s.loopLength = chance(0.1) ? between(0, 2) : between(2, s.length - s.loopStart + 3);
            if (chance(0.03)) {
                s.loopStart = -between(1, 50); // hostile
            }
        }
        const int stepRoll = between(0, 99);
        // Steps are in 1/4096 of a frame, so 4096 advances one frame per output frame and 3000000
        // about 732, enough to leap over short loops and whole samples at once. The last two cases
        // stand still or run backwards.
        s.step = stepRoll < 60   ? between(1, 4096)
                 : stepRoll < 85 ? between(4096, 40000)
                 : stepRoll < 95 ? between(40000, 3000000)
                 : stepRoll < 98 ? 0
                                 : -between(1, 9000);
        // The length of a stereo sample counts the elements of both sides, so it has half as many
        // frames, rounded up: 7 elements make 4 frames.
        const int64_t frames = s.stereoSide == 0 ? s.length : (s.length + 1) / 2;
        const int placeRoll = between(0, 9);
        if (placeRoll < 6) {
            s.position = static_cast<int64_t>(between(0, static_cast<int>(frames))) * 4096 + between(0, 4095);
        } else if (placeRoll < 9) {
            // Near the loop end or the sample's end.
            const int64_t end = s.loopLength > 1 ? std::min<int64_t>(s.loopStart + s.loopLength, s.length) : s.length;
            const int64_t frame = s.stereoSide == 0 ? end : end / 2;
            // Up to three steps before the end, so the end is reached within the first few frames.
            // With 100 mono elements, no loop and a step of 4096, that is frame 97 to 100. The max
            // with 1 keeps the range from turning around for a zero or negative step.
            s.position = std::max<int64_t>(0, frame * 4096 - between(0, 3 * std::max(s.step, 1)));
        } else {
            // Before the sample's first frame, or at its end and up to three frames beyond.
            s.position = chance(0.5) ? -between(1, 9000) : (frames + between(0, 3)) * 4096;
        }
        // Volumes 0 to 64 are held times 256, so full volume is 16384.
        s.targetVolume = between(0, 64) * 256;
        s.volume = chance(0.7) ? 16384 : between(0, 16384);
        s.rampStartVolume = between(0, 16384);
        s.rampState = chance(0.4) ? 2 : 0;
        s.rampCount = s.rampState == 2 ? between(0, 89) : 0;
        if (s.rampState == 2 && chance(0.05)) {
            s.rampCount = 90; // a finished count that never steps
        }
        s.period = between(40, 4000);
        s.sampleRate = 8363;
    }

    Voice randomVoice() {
        Voice v;
        randomSample(v.currentSample);
        randomSample(v.fadingSample);
        v.crossfadeState = chance(0.4) ? 2 : 0;
        v.crossfadeCount = v.crossfadeState == 2 ? between(0, 89) : 0;
        if (v.crossfadeState == 2 && chance(0.05)) {
            // Counts beyond the 0 to 89 drawn above, while the state still says that a cross-fade
            // is running.
            v.crossfadeCount = between(90, 95);
        }
        // A gain of 256 is unity, since the mix shifts the product right by 8.
        v.leftGain = chance(0.5) ? 256 : between(0, 256);
        v.rightGain = chance(0.5) ? 256 : between(0, 256);
        return v;
    }

private:
    std::mt19937_64 engine_;
    std::vector<std::unique_ptr<uint8_t[]>> buffers_;
};

TEST(VoiceMixing, RunsOfFramesMixLikeFrameByFrame) {
    VoiceDice dice(20261222);
    for (int trial = 0; trial < 20000 / kScale; ++trial) {
        const Voice start = dice.randomVoice();
        const int frames = dice.chance(0.3) ? dice.between(0, 8) : dice.between(1, 900);

        Voice literal = start;
        std::vector<int32_t> expected(2 * static_cast<size_t>(frames) + 8, 3);
        TrackLevel peaks;
        for (int j = 0; j < frames; ++j) {
            const int32_t v = literal.render();
            const int32_t left = (literal.leftGain * v) >> 8;
            const int32_t right = (literal.rightGain * v) >> 8;
            expected[2 * j] += left;
            expected[2 * j + 1] += right;
            peaks.left = std::max(peaks.left, left < 0 ? -left : left);
            peaks.right = std::max(peaks.right, right < 0 ? -right : right);
        }

        Voice fast = start;
        std::vector<int32_t> sums(2 * static_cast<size_t>(frames) + 8, 3);
        mixVoice(fast, sums.data(), frames);
        ASSERT_EQ(sums, expected) << "trial " << trial << ", " << frames << " frames";
        ASSERT_EQ(differenceBetween(fast, literal), "") << "trial " << trial << ", " << frames << " frames";

        Voice measured = start;
        std::vector<int32_t> measuredSums(2 * static_cast<size_t>(frames) + 8, 3);
        LevelMeter meter;
        mixVoiceMeasured(measured, measuredSums.data(), frames, meter);
        ASSERT_EQ(measuredSums, expected) << "measured, trial " << trial << ", " << frames << " frames";
        ASSERT_EQ(differenceBetween(measured, literal), "") << "measured, trial " << trial;
        ASSERT_EQ(meter.level(), peaks) << "trial " << trial << ", " << frames << " frames: " << meter.level().left
                                        << "/" << meter.level().right << " != " << peaks.left << "/" << peaks.right;

        Voice skipped = start;
        advanceVoice(skipped, frames);
        ASSERT_EQ(differenceBetween(skipped, literal), "") << "advance, trial " << trial << ", " << frames
                                                           << " frames";
    }
}

// mixVoices mixes voices two at a time where both play a plain stretch of
// their samples: sets of voices that mostly share a few shapes (8 and 16
// bits, full and other volumes, each kind of gains), some near their ends
// (a pair's loads stop short of the run) or beyond the steps a pair takes,
// some ramping or cross-fading, over runs with and without a last group of
// fewer than eight frames, give what mixVoice on each gives; measured
// (mixVoicesMeasured), the same sums and each voice's level as
// mixVoiceMeasured on each gives.
TEST(VoiceMixing, VoicesMixedTogetherMixLikeOneAtATime) {
    VoiceDice dice(20270102);
    for (int trial = 0; trial < 1500 / kScale; ++trial) {
        const int count = dice.between(2, 12);
        const int frames = dice.chance(0.2) ? dice.between(0, 9) : dice.between(10, 900);
        std::vector<Voice> start;
        for (int i = 0; i < count; ++i) {
            Voice v = dice.randomVoice();
            if (dice.chance(0.85)) {
                VoiceSample& s = v.currentSample;
                v.crossfadeState = 0;
                s.rampState = dice.chance(0.1) ? 2 : 0;
                s.stereoSide = dice.chance(0.1) ? 1 : 0;
                s.bits = dice.chance(0.5) ? 8 : 16;
                s.length = dice.between(16, 3000);
                s.data = dice.data(s.length, s.bits);
                s.step = dice.chance(0.9) ? dice.between(1, 12000) : dice.between(12000, 40000);
                s.volume = dice.chance(0.5) ? 16384 : dice.between(0, 16384);
                const int64_t end = s.loopLength > 1 ? std::min(s.loopStart + s.loopLength, s.length) : s.length;
                s.position = dice.chance(0.3) ? std::max<int64_t>(0, end * 4096 - dice.between(0, 40 * s.step))
                                              : int64_t{dice.between(0, s.length - 1)} * 4096 + dice.between(0, 4095);
                const int gains = dice.between(0, 4);
                v.leftGain = gains == 0 || gains == 1 ? 256 : gains == 2 ? 76 : dice.between(0, 256);
                v.rightGain = gains == 0 || gains == 2 ? 256 : gains == 1 ? 76 : dice.between(0, 256);
            }
            start.push_back(v);
        }

        std::vector<Voice> alone = start;
        std::vector<int32_t> expected(2 * static_cast<size_t>(frames), 5);
        for (Voice& v : alone) {
            mixVoice(v, expected.data(), frames);
        }
        std::vector<Voice> together = start;
        std::vector<int32_t> sums(2 * static_cast<size_t>(frames), 5);
        mixVoices(together.data(), count, sums.data(), frames);
        ASSERT_EQ(sums, expected) << "trial " << trial << ", " << count << " voices, " << frames << " frames";
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(differenceBetween(together[i], alone[i]), "") << "trial " << trial << ", voice " << i;
        }

        // Meters that have taken in values before (a block's earlier runs),
        // some at other gains.
        std::vector<LevelMeter> startMeters(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            if (dice.chance(0.3)) {
                const Voice& v = start[static_cast<size_t>(i)];
                const bool same = dice.chance(0.5);
                startMeters[static_cast<size_t>(i)].take(same ? v.leftGain : dice.between(0, 256),
                                                         same ? v.rightGain : dice.between(0, 256),
                                                         -dice.between(0, 40000), dice.between(0, 40000));
            }
        }
        std::vector<Voice> measuredAlone = start;
        std::vector<LevelMeter> expectedMeters = startMeters;
        std::vector<int32_t> measuredExpected(2 * static_cast<size_t>(frames), 5);
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<size_t>(i);
            mixVoiceMeasured(measuredAlone[at], measuredExpected.data(), frames, expectedMeters[at]);
        }
        ASSERT_EQ(measuredExpected, expected) << "trial " << trial;
        std::vector<Voice> measuredTogether = start;
        std::vector<LevelMeter> meters = startMeters;
        std::vector<int32_t> measuredSums(2 * static_cast<size_t>(frames), 5);
        mixVoicesMeasured(measuredTogether.data(), count, measuredSums.data(), frames, meters.data());
        ASSERT_EQ(measuredSums, expected) << "measured, trial " << trial;
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<size_t>(i);
            ASSERT_EQ(differenceBetween(measuredTogether[at], alone[at]), "") << "measured, trial " << trial
                                                                               << ", voice " << i;
            const TrackLevel level = meters[at].level();
            const TrackLevel expectedLevel = expectedMeters[at].level();
            ASSERT_EQ(level, expectedLevel) << "trial " << trial << ", voice " << i << ": " << level.left << "/"
                                            << level.right << " != " << expectedLevel.left << "/"
                                            << expectedLevel.right;
        }
    }
}

// A meter's level: the largest magnitude of (gain * value) >> 8 over the
// values it took in, each at the gains it went to the sums with (a negative
// value's term rounds away from 0: -1 at any gain but 0 gives 1).
TEST(LevelMeter, PeaksOfTheTermsAtTheGainsOfEachStretch) {
    struct Take {
        int32_t leftGain, rightGain, low, high;
    };
    struct Case {
        std::vector<Take> takes;
        TrackLevel level;
    };
    const Case cases[] = {
        {{}, {0, 0}},
        {{{256, 256, 0, 0}}, {0, 0}},
        {{{256, 128, -100, 50}}, {100, 50}},
        {{{100, 100, -1, 1}}, {1, 1}},
        {{{0, 100, -1, 1}}, {0, 1}},
        {{{256, 0, -32768, 32767}}, {32768, 0}},
        // Gains and values beyond the usual (from hostile state).
        {{{1000, -5, -100000, 100000}}, {390625, 1954}},
        {{{256, 256, -(1 << 30), 1 << 30}}, {1 << 30, 1 << 30}},
        // The same gains: one stretch.
        {{{128, 64, -10, 20}, {128, 64, -300, 5}}, {150, 75}},
        // Gains that change: the earlier stretch keeps its own peaks.
        {{{256, 128, -100, 50}, {64, 256, -10, 300}}, {100, 300}},
        {{{256, 256, -1000, 0}, {0, 0, -30000, 30000}, {256, 256, 0, 10}}, {1000, 1000}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        LevelMeter meter;
        for (const Take& t : cases[i].takes) {
            meter.take(t.leftGain, t.rightGain, t.low, t.high);
        }
        EXPECT_EQ(meter.level(), cases[i].level)
            << "case " << i << ": " << meter.level().left << "/" << meter.level().right;
    }
}

// Long silent stretches: many loop cycles and sample ends at once.
TEST(VoiceMixing, LongAdvancesStepLikeFrameByFrame) {
    VoiceDice dice(8);
    for (int trial = 0; trial < 3000 / kScale; ++trial) {
        const Voice start = dice.randomVoice();
        const int frames = dice.between(1000, 40000);
        Voice literal = start;
        for (int j = 0; j < frames; ++j) {
            // The output is dropped; the call is made for what it does to the voice's state.
            literal.render();
        }
        Voice skipped = start;
        advanceVoice(skipped, frames);
        ASSERT_EQ(differenceBetween(skipped, literal), "") << "trial " << trial << ", " << frames << " frames";
    }
}

// Silent renders only move a clock; the voice plays the frames it owes when
// it is next used, and a volume change or a sample start leaves the
// positions owing them further. Random voices under random operations
// between silent stretches end where the literal voice, rendered frame by
// frame as the clock moves, does.
TEST(VoiceMixing, OwedFramesPlayLikeFrameByFrame) {
    VoiceDice dice(1222);
    for (int trial = 0; trial < 4000 / kScale; ++trial) {
        const Voice start = dice.randomVoice();
        int64_t clock = 0;
        Voice literal = start;
        Voice lazy = start;
        // The lazy voice reads the clock through this pointer. Both counts start at 0, so it owes
        // nothing yet.
        lazy.silentFrames = &clock;
        lazy.silentFramesPlayed = 0;
        std::string script;
        const int operations = dice.between(1, 12);
        for (int op = 0; op < operations; ++op) {
            // With no frames in between, two operations follow each other directly.
            const int frames = dice.chance(0.2) ? 0 : dice.between(1, dice.chance(0.7) ? 120 : 3000);
            // The clock moves before the operation is applied, so the lazy voice meets it while
            // still owing these frames, whereas the literal voice has already played them.
            clock += frames;
            for (int j = 0; j < frames; ++j) {
                literal.render();
            }
            const int roll = dice.between(0, 99);
            script += std::to_string(frames) + " frames, ";
            if (roll < 35) {
                const int volume = dice.between(0, 64);
                const bool ramps = dice.chance(0.7);
                literal.rampVolumeChanges = lazy.rampVolumeChanges = ramps ? 1 : 0;
                literal.setVolume(volume);
                lazy.setVolume(volume);
                script += "volume " + std::to_string(volume) + (ramps ? " ramped; " : "; ");
            } else if (roll < 50) {
                // Either direction can exceed the whole volume range of 0 to 64.
                const int delta = dice.between(-70, 70);
                literal.slideVolume(delta);
                lazy.slideVolume(delta);
                script += "slide " + std::to_string(delta) + "; ";
            } else if (roll < 70) {
                const int length = dice.chance(0.3) ? dice.between(1, 40) : dice.between(40, 3000);
                const int bits = dice.chance(0.5) ? 8 : 16;
                // Drawn once and shared by both voices, as a second draw would give other bytes.
                const uint8_t* data = dice.data(length, bits);
                const int loopStart = dice.chance(0.5) ? dice.between(0, length) : 0;
                const int loopLength = dice.chance(0.6) ? dice.between(0, length - loopStart + 2) : 0;
                const int side = dice.chance(0.7) ? 0 : dice.between(1, 2);
                literal.startSample(data, length, loopStart, loopLength, 8363, bits, side);
                lazy.startSample(data, length, loopStart, loopLength, 8363, bits, side);
                script += "start; ";
            } else if (roll < 80) {
                const int period = dice.between(40, 4000);
                literal.setPeriod(period, 2756);
                lazy.setPeriod(period, 2756);
                script += "period " + std::to_string(period) + "; ";
            } else if (roll < 88) {
                literal.restartSample();
                lazy.restartSample();
                script += "restart; ";
            } else if (roll < 95) {
                // Samples have at most 3000 elements, so some offsets lie past the end.
                const int offset = dice.between(0, 4000);
                literal.setOffset(offset);
                lazy.setOffset(offset);
                script += "offset " + std::to_string(offset) + "; ";
            } else {
                // Only the lazy voice has anything to catch up on, and doing so early must not
                // change where it ends.
                lazy.catchUp();
                script += "catch-up; ";
            }
        }
        // The frames still owed are played while the clock is attached, since the clock tells how
        // many are due.
        lazy.catchUp();
        lazy.silentFrames = nullptr;
        ASSERT_EQ(differenceBetween(lazy, literal), "") << "trial " << trial << ": " << script;
    }
}

TEST(SoftClipTable, GivesTheFormulaForEverySumOfEveryTrackCount) {
    auto table = std::make_unique<SoftClipTable>();
    for (int tracks = 0; tracks <= 32; ++tracks) {
        const SoftClip clip(tracks);
        table->prepare(tracks);
        const int32_t largest = tracks * 32768 + 3;
        // Downwards first: the table fills as far as the first sum needs.
        std::vector<int32_t> sums;
        std::vector<int16_t> expected;
        for (int32_t sum = largest; sum >= -largest; --sum) {
            const int32_t got = (*table)(sum);
            if (got != clip(sum)) {
                FAIL() << tracks << " tracks, sum " << sum << ": " << got << " != " << clip(sum);
            }
            sums.push_back(sum);
            expected.push_back(static_cast<int16_t>(got));
        }
        // And in blocks, eight at a time, with AVX2 and without.
        for (const bool avx2 : {true, false}) {
            std::vector<int16_t> out(sums.size());
            table->convert(sums.data(), out.data(), static_cast<int>(sums.size()), avx2);
            ASSERT_EQ(out, expected) << tracks << " tracks" << (avx2 ? "" : ", without AVX2");
        }
    }
}

TEST(SoftClipTable, ConvertsBlocksAndRefillsForANewTrackCount) {
    auto table = std::make_unique<SoftClipTable>();
    std::mt19937 dice(5);
    // One table serves all counts, going up, down and back to 4, so entries left from the count
    // before would show as wrong values.
    for (int tracks : {4, 32, 4, 1, 0, 17}) {
        const SoftClip clip(tracks);
        table->prepare(tracks);
        // 1155 sums are no multiple of the eight 32-bit values an AVX2 register holds, so three
        // are left over at the end.
        std::vector<int32_t> sums(1152 + 3);
        for (int32_t& s : sums) {
            s = std::uniform_int_distribution<int32_t>(-tracks * 32768 - 10, tracks * 32768 + 10)(dice);
        }
        std::vector<int16_t> expected(sums.size());
        for (size_t j = 0; j < sums.size(); ++j) {
            expected[j] = static_cast<int16_t>(clip(sums[j]));
        }
        std::vector<int16_t> out(sums.size());
        table->convert(sums.data(), out.data(), static_cast<int>(sums.size()));
        EXPECT_EQ(out, expected) << tracks << " tracks";
        std::vector<int16_t> withoutAvx2(sums.size());
        // The last argument turns the AVX2 path off, so that the plain path is held to the same
        // values.
        table->convert(sums.data(), withoutAvx2.data(), static_cast<int>(withoutAvx2.size()), false);
        EXPECT_EQ(withoutAvx2, expected) << tracks << " tracks, without AVX2";
    }
}

} // namespace
} // namespace ombrel::test
