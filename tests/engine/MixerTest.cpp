// SPDX-License-Identifier: MIT
#include "EngineHarness.h"

#include "mixer/SoftClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ombrel::test {
namespace {

// One full block in bytes, the unit render() takes: 576 frames of two 16-bit values, 2304 bytes.
constexpr int kBlockBytes = 576 * 4;

// Builds a song that is loud from its first tick to its end: each track starts a constant value on
// row 0, and the loop spans the whole sample, so the notes never run out. At the default tempo and
// 6 ticks a row, a row lasts 120 ms.
std::unique_ptr<DigitalTrackerModule> loudSong(int rows = 4, int tracks = 4, int tempo = 125) {
    DtmBuilder b;
    b.setTracks(tracks).setTempo(tempo);
    InstrumentSpec loud = InstrumentSpec::from16(std::vector<int16_t>(4000, 20000));
    loud.loopLength = 4000; // values
    b.addInstrument(loud);
    b.addPattern(rows);
    for (int t = 0; t < tracks; ++t) {
        b.setCell(0, 0, t, {.period = 428, .instrument = 1});
    }
    return loadBuilt(b);
}

bool silent(const std::vector<int16_t>& block) {
    return std::all_of(block.begin(), block.end(), [](int16_t v) { return v == 0; });
}

// The constructor takes the number of tracks, which sets the full-scale input: four tracks sum to
// at most 4 * 32768, and that lands near 32700. Negative inputs mirror the positive ones.
TEST(SoftClip, CompressesLogarithmically) {
    const SoftClip four(4);
    EXPECT_EQ(four(1000), 301);
    EXPECT_EQ(four(10000), 2966);
    EXPECT_EQ(four(-10000), -2966);
    EXPECT_EQ(four(0), 0);
    EXPECT_NEAR(four(4 * 32768), 32700, 1);
    EXPECT_NEAR(four(-4 * 32768), -32700, 1);
    const SoftClip one(1);
    EXPECT_EQ(one(100), 101);
    EXPECT_NEAR(one(32768), 32700, 1);
    // Without tracks the full-scale input is zero, and even a loud value has to give 0.
    const SoftClip none(0);
    EXPECT_EQ(none(12345), 0);
}

TEST(Mixer, DefaultPansLeanLeftRightRightLeft) {
    Mixer mixer(44100, 576);
    for (int i = 0; i < 32; ++i) {
        // The sides repeat every four voices: 0 and 3 lean left, 1 and 2 lean right. The weaker
        // side gets 76/256, about 30 percent.
        const bool left = i % 4 == 0 || i % 4 == 3;
        EXPECT_EQ(mixer.voices[i].leftGain, left ? 256 : 76) << i;
        EXPECT_EQ(mixer.voices[i].rightGain, left ? 76 : 256) << i;
    }
    EXPECT_EQ(mixer.trackCount, 32);
    EXPECT_DOUBLE_EQ(mixer.tickRate, 50.0);
    EXPECT_FALSE(mixer.panoramic);
}

TEST(Mixer, PanoramicModulesUseTheirTrackPans) {
    DtmBuilder b;
    b.setTracks(4).setPanoramic(true).setTrackPan(1, 0).setTrackPan(2, 180);
    b.addPattern(1);
    auto module = loadBuilt(b);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    EXPECT_TRUE(mixer.panoramic);
    // Track 0 has no pan set and plays at full gain on both sides; pan 0 is the left end and pan
    // 180 the right.
    EXPECT_EQ(mixer.voices[0].leftGain, 256);
    EXPECT_EQ(mixer.voices[0].rightGain, 256);
    EXPECT_EQ(mixer.voices[1].leftGain, 256);
    EXPECT_EQ(mixer.voices[1].rightGain, 76);
    EXPECT_EQ(mixer.voices[2].leftGain, 76);
    EXPECT_EQ(mixer.voices[2].rightGain, 256);
    // Voices beyond the module's tracks keep the default pans.
    EXPECT_EQ(mixer.voices[4].rightGain, 76);
}

TEST(Mixer, RefusesWhatItCannotPlayAndKeepsItsState) {
    auto good = loudSong();
    DtmBuilder wide;
    // One track more than the mixer's 32 voices.
    wide.setTracks(33);
    wide.addPattern(1);
    auto tooWide = loadBuilt(wide);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(good.get()));
    mixer.start();
    // A null buffer still advances the song, so the elapsed time is above zero and a reset by the
    // refused calls would show.
    mixer.render(nullptr, kBlockBytes);
    const double elapsed = mixer.sequencer.elapsedMs;
    EXPECT_FALSE(mixer.setModule(tooWide.get()));
    EXPECT_FALSE(mixer.setModule(nullptr));
    EXPECT_EQ(mixer.module, good.get());
    EXPECT_EQ(mixer.trackCount, 4);
    EXPECT_TRUE(mixer.sequencer.running);
    EXPECT_EQ(mixer.sequencer.elapsedMs, elapsed);
}

TEST(Mixer, FramesPerTick) {
    struct Case {
        // The tick rate is tempo * 2 / 5, and the fraction of a frame is dropped: tempo 32 gives
        // 12.8 ticks a second, and 44100 / 12.8 = 3445.3 becomes 3445 frames.
        int rate, tempo, frames;
    } cases[] = {{44100, 125, 882}, {2756, 125, 55}, {44100, 32, 3445}, {44100, 255, 432}};
    for (const Case& c : cases) {
        auto module = loudSong(64, 4, c.tempo);
        Mixer mixer(c.rate, 576);
        ASSERT_TRUE(mixer.setModule(module.get()));
        mixer.start();
        std::vector<int> tickFrames;
        double last = mixer.sequencer.elapsedMs;
        for (int frame = 0; frame < 4 * 3445 && tickFrames.size() < 3; ++frame) {
            // Rendering single frames makes the loop index the exact frame of a tick, since the
            // elapsed time changes only on ticks.
            mixer.render(nullptr, 4);
            if (mixer.sequencer.elapsedMs != last) {
                tickFrames.push_back(frame);
                last = mixer.sequencer.elapsedMs;
            }
        }
        ASSERT_EQ(tickFrames.size(), 3u);
        EXPECT_EQ(tickFrames[0], 0);
        EXPECT_EQ(tickFrames[1], c.frames) << c.rate << " " << c.tempo;
        EXPECT_EQ(tickFrames[2], 2 * c.frames) << c.rate << " " << c.tempo;
    }
}

TEST(Mixer, ARaisedTempoKeepsTickingWhenTheCountIsBeyondTheNewTickLength) {
    // Tempo 125 -> 255 on the first tick: the count stands at 500 when the
    // next call computes 432 frames per tick.
    DtmBuilder b;
    b.setTracks(4);
    b.addInstrument(loopingInstrument());
    b.addPattern(4);
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 0xF, .param = 0xFF});
    auto module = loadBuilt(b);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    const double length = mixer.computeLength();
    double expected = 0.0;
    for (int tick = 0; tick < 4 * 6; ++tick) {
        // The effect acts before the first tick's time is added, so all 24 ticks count at the new
        // rate of 255 * 2 / 5 = 102 a second.
        expected += 1000.0 / 102.0;
    }
    EXPECT_DOUBLE_EQ(length, expected);
    mixer.start();
    // This call worked out its tick length of 882 frames before the tempo changed, so the count
    // can reach 500 without wrapping.
    mixer.render(nullptr, 500 * 4);
    ASSERT_DOUBLE_EQ(mixer.tickRate, 102.0);
    ASSERT_EQ(mixer.samplesSinceTick, 500);
    mixer.render(nullptr, 4);
    // The count went from 500 to 501 against a tick length of 432. A wrap that waited for exact
    // equality would never come, and the song would stop ticking.
    EXPECT_EQ(mixer.samplesSinceTick, 0);
    int blocks = 0;
    // The block limit keeps a song that no longer ticks from hanging the test.
    while (!mixer.songEnded() && blocks < 1000) {
        mixer.render(nullptr, kBlockBytes);
        ++blocks;
    }
    EXPECT_TRUE(mixer.songEnded());
    EXPECT_DOUBLE_EQ(mixer.sequencer.elapsedMs, length);
}

TEST(Mixer, FirstBlockAfterBindingLengthOrStopIsSilence) {
    auto module = loudSong(64);
    Mixer mixer(44100, 576);
    std::vector<int16_t> block(2 * 576, 1);
    auto renderBlock = [&] {
        // Filling with 1 makes sure that silence is really written and not left over from an
        // earlier call.
        std::fill(block.begin(), block.end(), 1);
        mixer.render(block.data(), kBlockBytes);
    };

    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.start();
    renderBlock();
    EXPECT_TRUE(silent(block));
    renderBlock();
    EXPECT_FALSE(silent(block));

    mixer.computeLength();
    mixer.start();
    renderBlock();
    EXPECT_TRUE(silent(block));
    // The tick count carries on from the earlier blocks (1152 frames): the
    // first tick comes 612 frames into the song, after the next block.
    renderBlock();
    EXPECT_TRUE(silent(block));
    // This call hands out the frames mixed during the previous one, in which the tick fell 612 -
    // 576 = 36 frames in.
    renderBlock();
    EXPECT_FALSE(silent(block));

    mixer.stop();
    renderBlock();
    EXPECT_TRUE(silent(block));
    renderBlock();
    EXPECT_TRUE(silent(block)); // unbound: the voices are silent
    EXPECT_EQ(mixer.module, nullptr);
    EXPECT_EQ(mixer.trackCount, 4);
}

TEST(Mixer, ComputeLengthLeavesTheSongAtItsStart) {
    auto module = loudSong(8);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    // Eight rows of 6 ticks at 20 ms each make 960 ms.
    EXPECT_DOUBLE_EQ(mixer.computeLength(), 8 * 120.0);
    const StateMachine& s = mixer.sequencer;
    EXPECT_FALSE(mixer.songEnded());
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.row, 0);
    EXPECT_EQ(s.tickCounter, 0);
    EXPECT_EQ(s.elapsedMs, 0.0);
    EXPECT_EQ(mixer.module, module.get());
    // The notes started by the length run are cleared, so none of them sounds when the song
    // starts.
    EXPECT_EQ(mixer.voices[0].currentSample.data, nullptr);
    EXPECT_DOUBLE_EQ(mixer.computeLength(), 8 * 120.0); // deterministic
}

TEST(Mixer, PlaysABuiltSongFromBindingToItsEnd) {
    auto module = loudSong(16);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    const double length = mixer.computeLength();
    mixer.start();
    std::vector<int16_t> block(2 * 576);
    int blocks = 0;
    int loudBlocks = 0;
    int16_t peak = 0;
    while (!mixer.songEnded() && blocks < 10000) {
        mixer.render(block.data(), kBlockBytes);
        if (blocks == 0) {
            EXPECT_TRUE(silent(block));
        }
        loudBlocks += silent(block) ? 0 : 1;
        for (int16_t v : block) {
            peak = std::max<int16_t>(peak, static_cast<int16_t>(v < 0 ? -v : v));
        }
        ++blocks;
    }
    EXPECT_TRUE(mixer.songEnded());
    EXPECT_DOUBLE_EQ(mixer.sequencer.elapsedMs, length);
    // 16 rows of 6 ticks: the 96th tick, which ends the song, comes at frame
    // 95 x 882 = 83790, in the 146th block.
    EXPECT_EQ(blocks, 146);
    // Only the first block is silent, since the looped notes sound until the end.
    EXPECT_EQ(loudBlocks, blocks - 1);
    EXPECT_GT(peak, 1000);
    // 32700 is the ceiling of the soft clip, however many tracks add up.
    EXPECT_LE(peak, 32700);
    mixer.stop();
    EXPECT_FALSE(mixer.songEnded());
}

TEST(Mixer, MixesCrossfadeGainsAndSoftClipFrameByFrame) {
    // One track of a constant 16-bit value at full volume: the note fades in
    // over 90 frames from silence; the left gain is 256, the right 76.
    DtmBuilder b;
    b.setTracks(1);
    b.addInstrument(InstrumentSpec::from16(std::vector<int16_t>(4000, 10000)));
    b.addPattern(4);
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1});
    auto module = loadBuilt(b);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.start();
    std::vector<int16_t> block(2 * 576);
    mixer.render(block.data(), kBlockBytes);
    // The first call gave the silent block; this one overwrites it with the start of the note.
    mixer.render(block.data(), kBlockBytes);
    const SoftClip clip(1);
    for (int k = 0; k < 120; ++k) {
        // The fade is linear in whole numbers. At k = 45 the value is 5000 on the left, and (76 *
        // 5000) >> 8 = 1484 on the right, each before clipping.
        const int v = k < 90 ? k * 10000 / 90 : 10000;
        EXPECT_EQ(block[2 * k], clip(v)) << k;
        EXPECT_EQ(block[2 * k + 1], clip((76 * v) >> 8)) << k;
    }
}

TEST(Mixer, TickCountCarriesOverBetweenSongsAndRates) {
    auto module = loudSong(8);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.start();
    mixer.render(nullptr, 100 * 4);
    EXPECT_EQ(mixer.samplesSinceTick, 100);
    mixer.stop();
    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.computeLength();
    mixer.setMixRate(2756);
    // Stopping, binding, computing the length and changing the rate all leave the count alone.
    EXPECT_EQ(mixer.samplesSinceTick, 100);
    // The count wraps at the new rate's 55 frames: the next frame ticks.
    mixer.start();
    mixer.render(nullptr, 4);
    EXPECT_EQ(mixer.samplesSinceTick, 0);
    // The wrap alone does not tick; the tick comes with the following frame and adds 1000 / 50 =
    // 20 ms.
    EXPECT_EQ(mixer.sequencer.elapsedMs, 0.0);
    mixer.render(nullptr, 4);
    EXPECT_EQ(mixer.sequencer.elapsedMs, 20.0);
}

TEST(Mixer, SetMixRateRecomputesTheStepsOfTheVoicesInUse) {
    auto module = loudSong(8, 2);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.start();
    mixer.render(nullptr, 4);
    // Steps are in 1/4096 of a sample value: 8287 * 4096 / 44100 = 769.7, cut to 769.
    ASSERT_EQ(mixer.voices[0].currentSample.step, 769);
    mixer.setMixRate(2756);
    EXPECT_EQ(mixer.mixRate, 2756);
    EXPECT_EQ(mixer.voices[0].currentSample.step, 8287 * 4096 / 2756);
    // The sample fading out needs the new step as well, or its tail would play at the wrong pitch.
    EXPECT_EQ(mixer.voices[1].fadingSample.step, 8287 * 4096 / 2756);
    EXPECT_EQ(mixer.voices[2].currentSample.step, 769); // beyond the track count
}

TEST(Mixer, SilentRendersAreEmittedAsSilence) {
    auto module = loudSong(64);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.start();
    std::vector<int16_t> block(2 * 576);
    mixer.render(block.data(), kBlockBytes);
    mixer.setMixRate(2756);
    for (int i = 0; i < 8; ++i) {
        // 144 bytes are 36 frames, which last 13 ms at 2756 Hz, the same as 576 frames at 44100
        // Hz.
        mixer.renderSilent(144);
    }
    mixer.setMixRate(44100);
    mixer.render(block.data(), kBlockBytes);
    // The last silent render is still waiting to be handed out, so its 36 frames, 72 values, come
    // first in this block.
    EXPECT_TRUE(std::all_of(block.begin(), block.begin() + 72, [](int16_t v) { return v == 0; }));
    mixer.render(block.data(), kBlockBytes);
    EXPECT_FALSE(silent(block));
}

TEST(Mixer, ARenderNeverExceedsItsBlock) {
    auto module = loudSong(8);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.start();
    // The 16 extra values hold a marker that a write past the block would overwrite.
    std::vector<int16_t> block(2 * 576 + 16, 7);
    mixer.render(block.data(), 4608);
    mixer.render(block.data(), 4608);
    // Each call is cut from 1152 frames to the mixer's 576. Uncut, the two calls would reach a
    // third tick at frame 1764 and give 60 ms.
    EXPECT_EQ(mixer.sequencer.elapsedMs, 40.0); // 1152 frames: two ticks
    EXPECT_EQ(block[2 * 576], 7);
    // Nothing is expected after the negative sizes; they only have to return normally.
    mixer.render(block.data(), -4);
    mixer.renderSilent(-100);
}

TEST(Mixer, ZeroTrackModulesAreSilent) {
    DtmBuilder b;
    b.setTracks(0);
    b.addInstrument(loopingInstrument());
    b.addPattern(4);
    auto module = loadBuilt(b);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    EXPECT_EQ(mixer.trackCount, 0);
    // Rows and ticks pass without any track to play them, so the song keeps its length.
    EXPECT_DOUBLE_EQ(mixer.computeLength(), 4 * 120.0);
    mixer.start();
    std::vector<int16_t> block(2 * 576);
    for (int i = 0; i < 5; ++i) {
        mixer.render(block.data(), kBlockBytes);
        EXPECT_TRUE(silent(block));
    }
}

} // namespace
} // namespace ombrel::test
