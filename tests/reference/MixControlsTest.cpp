// SPDX-License-Identifier: MIT
// The listener's controls of the mix (unheard tracks, stereo separation,
// gain, levels) against the literal loop, which renders every voice frame by
// frame, drops the unheard tracks' terms from the sums and applies the
// formulas; and the formulas themselves on a table of frames.

#include "reference/RandomModule.h"
#include "reference/ReferenceMixer.h"

#include "loader/ModuleFile.h"
#include "mixer/MixControls.h"
#include "mixer/Mixer.h"
#include "support/DtmBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kModules = 60;
#else
constexpr int kModules = 300;
#endif
constexpr int kRate = 44100;
constexpr int kBlockFrames = 576;
constexpr int kBlockBytes = 4 * kBlockFrames;

std::unique_ptr<DigitalTrackerModule> load(const std::vector<uint8_t>& image) {
    LoadFailure failure;
    return loadModuleImage(image.data(), image.size(), failure);
}

TEST(MixControls, TheGainFactorsAreTheRoundedFormula) {
    for (int h = MixControls::kMinGainSteps; h <= MixControls::kMaxGainSteps; ++h) {
        EXPECT_EQ(MixControls::gainFactor(h), std::llround(65536.0 * std::pow(10.0, h / 40.0))) << h << " half dB";
    }
    EXPECT_EQ(MixControls::gainFactor(0), 65536);
    EXPECT_EQ(MixControls::gainFactor(-100), MixControls::gainFactor(-48));
    EXPECT_EQ(MixControls::gainFactor(100), MixControls::gainFactor(24));
}

TEST(MixControls, SeparationAndGainFollowTheFormulas) {
    // l, r, separation, gain (half dB), l', r': worked out by hand from
    // l' = floor(floor((100 m + s d) / 200) f / 65536) and its r'.
    struct Case {
        int32_t l, r, separation, gainSteps, left, right;
    };
    const Case cases[] = {
        {1000, -3000, 50, 0, 0, -2000},      {1000, -3000, 50, -12, 0, -1003},
        {1000, -3000, 0, 0, -1000, -1000},   {-7, 3, 100, 0, -7, 3},
        {-7, 3, 100, -1, -7, 2},             {-7, 3, 200, 0, -12, 8},
        {12345, -23456, 200, 24, 120407, -164646}, {-1, 0, 150, -48, -1, 0},
        {32767, 32767, 0, 24, 130448, 130448}, {-99999, 12345, 37, 7, -96673, -34480},
    };
    // Each as a block of nine frames (groups of frames and a last one alone),
    // and with a frame beyond the reach of 32 tracks in front.
    for (const Case& c : cases) {
        for (const int32_t first : {c.l, 3 << 20}) {
            std::vector<int32_t> sums;
            sums.push_back(first);
            sums.push_back(c.r);
            for (int j = 1; j < 9; ++j) {
                sums.push_back(c.l);
                sums.push_back(c.r);
            }
            separateAndScale(sums.data(), 9, c.separation, MixControls::gainFactor(c.gainSteps));
            for (int j = first == c.l ? 0 : 1; j < 9; ++j) {
                EXPECT_EQ(sums[2 * j], c.left) << c.l << ", " << c.r << " at " << c.separation << " %, "
                                               << c.gainSteps << ", frame " << j;
                EXPECT_EQ(sums[2 * j + 1], c.right) << c.l << ", " << c.r << " at " << c.separation << " %, "
                                                    << c.gainSteps << ", frame " << j;
            }
        }
    }
}

// One random module played by two mixers with the same controls, one through
// the render path, the other through the literal loop: the bytes and the
// levels of every block agree, also across changes at block boundaries.
TEST(MixControls, RenderLikeTheLiteralLoopWithTracksUnheard) {
    std::mt19937_64 dice(20270102);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(dice); };
    for (int m = 0; m < kModules; ++m) {
        const auto module = load(randomModuleImage(0xC0A7'0000ull + static_cast<uint64_t>(m)));
        ASSERT_TRUE(module) << "module " << m;
        Mixer fast(kRate, kBlockFrames);
        Mixer literal(kRate, kBlockFrames);
        ReferenceLevels levels;
        if (!fast.setModule(module.get())) {
            continue;
        }
        ASSERT_TRUE(literal.setModule(module.get()));
        fast.start();
        literal.start();
        std::string script;
        auto setControls = [&] {
            const int track = between(0, std::max(module->trackCount - 1, 0));
            const bool audible = between(0, 2) == 0;
            const int separation = between(0, 3) == 0 ? 100 : between(0, 200);
            const int gain = between(0, 3) == 0 ? 0 : between(-48, 24);
            const bool measured = between(0, 1) == 0;
            for (Mixer* mixer : {&fast, &literal}) {
                mixer->setTrackAudible(track, audible);
                mixer->setStereoSeparation(separation);
                mixer->setGainSteps(gain);
                mixer->setLevelsMeasured(measured);
            }
            script += "track " + std::to_string(track) + (audible ? " on" : " off") + ", separation " +
                      std::to_string(separation) + ", gain " + std::to_string(gain) +
                      (measured ? ", levels; " : "; ");
        };
        setControls();
        const int blocks = between(4, 40);
        for (int b = 0; b < blocks; ++b) {
            if (between(0, 5) == 0) {
                setControls();
            }
            const int bytes = between(0, 7) == 0 ? 4 * between(0, kBlockFrames) : kBlockBytes;
            std::vector<int16_t> a(kBlockBytes / 2, 0x5A5A);
            std::vector<int16_t> e(kBlockBytes / 2, 0x5A5A);
            if (between(0, 9) == 0) {
                fast.renderSilent(bytes);
                referenceRender(literal, nullptr, bytes, &levels);
                script += "silent; ";
            } else {
                fast.render(a.data(), bytes);
                referenceRender(literal, e.data(), bytes, &levels);
                script += std::to_string(bytes) + " bytes; ";
            }
            ASSERT_EQ(0, std::memcmp(a.data(), e.data(), a.size() * sizeof(int16_t)))
                << "module " << m << ", block " << b << ": " << script;
            for (int t = 0; t < Mixer::kVoiceCount; ++t) {
                ASSERT_EQ(fast.trackLevel(t), levels.emitted[t])
                    << "module " << m << ", block " << b << ", track " << t << ": " << fast.trackLevel(t).left
                    << "/" << fast.trackLevel(t).right << " != " << levels.emitted[t].left << "/"
                    << levels.emitted[t].right << "; " << script;
            }
        }
        fast.catchUpVoices();
        ASSERT_EQ(differenceBetween(fast, literal), "") << "module " << m << ": " << script;
    }
}

// A song of four tracks playing known notes, one of them silent.
std::unique_ptr<DigitalTrackerModule> fourTrackSong() {
    DtmBuilder b;
    b.setTracks(4).setSpeed(6).setTempo(125);
    std::vector<int8_t> wave(512);
    for (size_t i = 0; i < wave.size(); ++i) {
        wave[i] = static_cast<int8_t>(static_cast<int>(i * 37 % 251) - 125);
    }
    InstrumentSpec instrument = InstrumentSpec::from8(wave);
    instrument.loopLength = static_cast<int>(wave.size());
    b.addInstrument(instrument);
    b.addPattern(64);
    for (int row = 0; row < 64; row += 8) {
        for (int track : {0, 1, 3}) {
            b.setCell(0, row, track, {.period = 428 - 20 * track, .instrument = 1});
        }
    }
    b.setOrder({0}, 0);
    return load(b.build());
}

// With every track heard the plain mix, and the model of an unheard track:
// the song mixed by the literal loop with its terms dropped. The track comes
// back at a block boundary and the bytes go on as the model's.
TEST(MixControls, AnUnheardTrackPlaysOnAndComesBackSeamlessly) {
    const auto module = fourTrackSong();
    ASSERT_TRUE(module);
    Mixer fast(kRate, kBlockFrames);
    Mixer literal(kRate, kBlockFrames);
    ASSERT_TRUE(fast.setModule(module.get()));
    ASSERT_TRUE(literal.setModule(module.get()));
    fast.start();
    literal.start();
    std::vector<int16_t> a(kBlockBytes / 2);
    std::vector<int16_t> e(kBlockBytes / 2);
    for (int block = 0; block < 120; ++block) {
        if (block == 10 || block == 70) {
            fast.setTrackAudible(1, block == 70);
            literal.setTrackAudible(1, block == 70);
        }
        fast.render(a.data(), kBlockBytes);
        referenceRender(literal, e.data(), kBlockBytes);
        ASSERT_EQ(a, e) << "block " << block;
    }
}

TEST(MixControls, SeparationZeroGivesLeftEqualToRight) {
    const auto module = fourTrackSong();
    ASSERT_TRUE(module);
    Mixer mixer(kRate, kBlockFrames);
    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.setStereoSeparation(0);
    mixer.start();
    std::vector<int16_t> block(kBlockBytes / 2);
    bool sounded = false;
    for (int b = 0; b < 100; ++b) {
        mixer.render(block.data(), kBlockBytes);
        for (int j = 0; j < kBlockFrames; ++j) {
            ASSERT_EQ(block[2 * j], block[2 * j + 1]) << "block " << b << ", frame " << j;
            sounded = sounded || block[2 * j] != 0;
        }
    }
    EXPECT_TRUE(sounded);
}

TEST(MixControls, LevelsAreZeroWhereNothingSounds) {
    const auto module = fourTrackSong();
    ASSERT_TRUE(module);
    Mixer mixer(kRate, kBlockFrames);
    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.setLevelsMeasured(true);
    mixer.setTrackAudible(3, false);
    mixer.start();
    std::vector<int16_t> block(kBlockBytes / 2);
    // The first block is silence, whatever the song.
    mixer.render(block.data(), kBlockBytes);
    for (int t = 0; t < Mixer::kVoiceCount; ++t) {
        EXPECT_EQ(mixer.trackLevel(t), TrackLevel{}) << "track " << t;
    }
    for (int b = 1; b < 50; ++b) {
        mixer.render(block.data(), kBlockBytes);
        // Track 2 plays nothing; tracks beyond the song's four are no tracks.
        EXPECT_EQ(mixer.trackLevel(2), TrackLevel{}) << "block " << b;
        for (int t = 4; t < Mixer::kVoiceCount; ++t) {
            EXPECT_EQ(mixer.trackLevel(t), TrackLevel{}) << "block " << b << ", track " << t;
        }
        // The others sound, the unheard one too; track 0 is panned left.
        EXPECT_GT(mixer.trackLevel(0).left, mixer.trackLevel(0).right) << "block " << b;
        EXPECT_GT(mixer.trackLevel(1).right, 0) << "block " << b;
        EXPECT_GT(mixer.trackLevel(3).left, 0) << "block " << b;
    }
    // Without levels asked for, none are given.
    mixer.setLevelsMeasured(false);
    mixer.render(block.data(), kBlockBytes);
    EXPECT_GT(mixer.trackLevel(0).left, 0) << "the last measured block";
    mixer.render(block.data(), kBlockBytes);
    EXPECT_EQ(mixer.trackLevel(0), TrackLevel{});
}

} // namespace
} // namespace ombrel::test
