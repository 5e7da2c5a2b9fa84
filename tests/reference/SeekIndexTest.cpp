// SPDX-License-Identifier: MIT
// Seeks from the seek index's points against seeks from the song's start:
// modules played for a while (so that the effects remember things and the
// tick count stands anywhere), then sought to random points, both ways,
// over and over. The two Mixers must agree in every byte they emit
// afterwards and in their whole playback state. Of the effects' memories,
// which outlive the rebinding, a seek by the index may leave the index's
// where they are written before they are read: what must agree is whether
// an arpeggio runs and on which base period.

#include "reference/RandomModule.h"
#include "reference/ReferenceMixer.h"

#include "host/PluginState.h"
#include "session/SeekIndex.h"
#include "loader/ModuleFile.h"
#include "sequencer/effects/ArpeggioEffect.h"
#include "support/DtmBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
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

std::string runningArpeggioDifference(const Mixer& a, const Mixer& b) {
    for (int t = 0; t < StateMachine::kTracks; ++t) {
        const auto& x = static_cast<const ArpeggioEffect&>(*a.sequencer.channels[t].effects[0]);
        const auto& y = static_cast<const ArpeggioEffect&>(*b.sequencer.channels[t].effects[0]);
        if (x.active != y.active || (x.active && x.basePeriod != y.basePeriod)) {
            return "the arpeggio of track " + std::to_string(t);
        }
    }
    return "";
}

std::unique_ptr<DigitalTrackerModule> loadBuilt(const DtmBuilder& builder) {
    const std::vector<uint8_t> image = builder.build();
    LoadFailure failure;
    return loadModuleImage(image.data(), image.size(), failure);
}

// One Mixer seeks with the index, the other without.
class SeekComparison {
public:
    SeekComparison()
        : indexed(std::make_unique<Mixer>(kOutputRate, kBlockFrames)),
          plain(std::make_unique<Mixer>(kOutputRate, kBlockFrames)), index(std::make_unique<SeekIndex>()) {}

    // Binds the module, works out its index in random slices, plays, then
    // seeks both ways `seeksPerModule` times with some playing in between
    // (with `offTheTick`, before half of the seeks, up to a frame within the
    // first frames of a tick at the seek rate, where the song then runs
    // later than the index's).
    void run(const DigitalTrackerModule* module, std::mt19937_64& dice, int seeksPerModule, const std::string& name,
             bool offTheTick = false) {
        auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(dice); };
        ASSERT_TRUE(indexed->setModule(module));
        ASSERT_TRUE(plain->setModule(module));
        const double length = indexed->computeLength();
        ASSERT_EQ(length, plain->computeLength());
        indexed->start();
        plain->start();
        index->begin(module, length);
        while (index->advance(between(1, 3000))) {
        }

        renderBoth(between(0, 300), name);
        for (int s = 0; s < seeksPerModule && !::testing::Test::HasFatalFailure(); ++s) {
            // Anywhere, or just after a point (where what the point holds
            // for the rest of its row shows).
            int32_t target = between(0, static_cast<int>(length * 1.1) + 1);
            if (index->points() > 0 && between(0, 2) == 0) {
                target = static_cast<int32_t>(index->pointMs(between(0, index->points() - 1))) + between(1, 60);
            }
            if (offTheTick && between(0, 1) == 1) {
                const int frames = static_cast<int>(kOutputRate / indexed->tickRate);
                // A count below the 54 frames of a tick at the seek rate.
                const int wanted = between(0, 50);
                int left = ((wanted - indexed->samplesSinceTick) % frames + frames) % frames;
                for (; left > 0 && !::testing::Test::HasFatalFailure(); left -= std::min(left, kBlockFrames)) {
                    renderBoth(1, name, 4 * std::min(left, kBlockFrames));
                }
            }
            SeekIndex::Report report;
            const int32_t renders = SeekIndex::seek(*indexed, module, target, index.get(), noStop, &report);
            ASSERT_EQ(renders, SeekIndex::seek(*plain, module, target, nullptr, noStop)) << name;
            ++seeks;
            ways[static_cast<int>(report.way)] += 1;
            metShifted += report.way == SeekIndex::Report::Way::FromMetPoint && report.shift != 0 ? 1 : 0;
            indexed->catchUpVoices();
            plain->catchUpVoices();
            const std::string context = name + ", seek to " + std::to_string(target);
            ASSERT_EQ(differenceBetween(*indexed, *plain), "") << context;
            ASSERT_EQ(runningArpeggioDifference(*indexed, *plain), "") << context;
            renderBoth(between(1, 200), context);
        }
        index->clear();
        indexed->stop();
        plain->stop();
    }

    int seeks = 0;
    // Seeks by each way (SeekIndex::Report::Way).
    int ways[4] = {};
    int way(SeekIndex::Report::Way w) const { return ways[static_cast<int>(w)]; }
    int metShifted = 0; // met with the song running later than the index's

private:
    void renderBoth(int blocks, const std::string& context, int bytes = kBlockBytes) {
        for (int k = 0; k < blocks; ++k) {
            indexed->render(a.data(), bytes);
            plain->render(b.data(), bytes);
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), bytes)) << context << ", block " << k;
        }
    }

    std::atomic<int32_t> noStop{0};
    std::unique_ptr<Mixer> indexed;
    std::unique_ptr<Mixer> plain;
    std::unique_ptr<SeekIndex> index;
    std::vector<int16_t> a = std::vector<int16_t>(kBlockBytes / 2);
    std::vector<int16_t> b = std::vector<int16_t>(kBlockBytes / 2);
};

TEST(SeekIndex, SeeksFromItsPointsLeaveWhatSeeksFromTheStartLeave) {
    SeekComparison comparison;
    for (int m = 0; m < kModules && !::testing::Test::HasFatalFailure(); ++m) {
        const uint64_t seed = 0x5EE4'1DE8'2026'1222ull + static_cast<uint64_t>(m);
        std::mt19937_64 dice(seed);
        const std::vector<uint8_t> image = randomModuleImage(seed);
        LoadFailure failure;
        std::unique_ptr<DigitalTrackerModule> module = loadModuleImage(image.data(), image.size(), failure);
        ASSERT_NE(module, nullptr);
        if (module->trackCount <= Mixer::kVoiceCount) {
            comparison.run(module.get(), dice, 6, "random module " + std::to_string(m));
        }
    }
    using Way = SeekIndex::Report::Way;
    EXPECT_GT(comparison.way(Way::FromPoint), comparison.seeks / 10);
    EXPECT_GT(comparison.way(Way::FromStart), comparison.seeks / 10);
    EXPECT_GT(comparison.way(Way::FromShiftedPoint), comparison.seeks / 100);
}

// A song whose arpeggios run most of the time: a seek that starts with one
// running renders from the start until it meets a point, shortly after.
TEST(SeekIndex, SeeksWithAnArpeggioRunningGoOnFromThePointTheyMeet) {
    DtmBuilder b;
    b.setTracks(8);
    std::vector<int8_t> wave(64);
    for (int i = 0; i < 64; ++i) {
        wave[i] = static_cast<int8_t>(i * 4 - 128);
    }
    InstrumentSpec loop = InstrumentSpec::from8(wave);
    loop.loopStart = 0;
    loop.loopLength = 64;
    const int plainNote = b.addInstrument(loop);
    loop.finetune = 5;
    const int tunedNote = b.addInstrument(loop);
    const int periods[] = {428, 381, 339, 320, 285, 254};
    for (int p = 0; p < 4; ++p) {
        const int pattern = b.addPattern(64);
        for (int row = 0; row < 64; ++row) {
            for (int t = 0; t < 8; ++t) {
                if (row % 4 == t % 4) {
                    const int instrument = t % 2 ? tunedNote : plainNote;
                    b.setCell(pattern, row, t, {.period = periods[(row + t + p) % 6], .instrument = instrument});
                } else if (t < 6) {
                    // Mostly arpeggios, now and then a porta up or a volume slide.
                    const CellSpec effects[] = {{.effect = 0, .param = 0x37}, {.effect = 0, .param = 0x4C},
                                                {.effect = 1, .param = 2}, {.effect = 10, .param = 0x20}};
                    b.setCell(pattern, row, t, effects[(row + p) % 4 == 3 ? 2 + t % 2 : t % 2]);
                }
            }
        }
    }
    b.setOrder({0, 1, 2, 3, 1, 0, 3, 2, 0, 2, 1, 3});
    std::unique_ptr<DigitalTrackerModule> module = loadBuilt(b);
    ASSERT_NE(module, nullptr);

    SeekComparison comparison;
    std::mt19937_64 dice(0xA4BE'6610ull);
    for (int round = 0; round < 8 && !::testing::Test::HasFatalFailure(); ++round) {
        comparison.run(module.get(), dice, 10, "round " + std::to_string(round), /*offTheTick=*/true);
    }
    using Way = SeekIndex::Report::Way;
    EXPECT_GT(comparison.way(Way::FromMetPoint), comparison.seeks / 4);
    EXPECT_GT(comparison.metShifted, comparison.seeks / 20);
    EXPECT_GT(comparison.way(Way::FromShiftedPoint), 0);
}

// A song whose every row gives the effects that remember a parameter for
// the rest of the row a new one: a seek that goes on from a point in the
// middle of a row must carry those memories.
TEST(SeekIndex, SeeksFromAPointInTheMiddleOfARowKeepWhatItsEffectsRemember) {
    DtmBuilder b;
    b.setTracks(8);
    std::vector<int8_t> wave(96);
    for (int i = 0; i < 96; ++i) {
        wave[i] = static_cast<int8_t>((i % 48) * 5 - 120);
    }
    InstrumentSpec loop = InstrumentSpec::from8(wave);
    loop.loopLength = 96;
    const int instrument = b.addInstrument(loop);
    // Porta up and down, volume slides, porta and vibrato with volume
    // slides, retrigger and note cut (as E9x and ECx), one per track.
    const int effects[] = {1, 2, 10, 5, 6, 14, 14, 10};
    for (int p = 0; p < 4; ++p) {
        const int pattern = b.addPattern(64);
        for (int row = 0; row < 64; ++row) {
            for (int t = 0; t < 8; ++t) {
                int param = (row * 7 + t * 13 + p * 5) % 15 + 1;
                if (effects[t] == 10 || effects[t] == 5 || effects[t] == 6) {
                    param = row % 2 ? param << 4 : param; // up, then down
                } else if (effects[t] == 14) {
                    param = (t == 5 ? 0x90 : 0xC0) | (param % 5 + 1);
                }
                CellSpec cell{.effect = effects[t], .param = param};
                if (row % 8 == t % 8) {
                    cell.period = 428 - 20 * ((row + t) % 8);
                    cell.instrument = instrument;
                }
                b.setCell(pattern, row, t, cell);
            }
        }
    }
    b.setOrder({0, 1, 2, 3, 2, 1, 0, 3});
    std::unique_ptr<DigitalTrackerModule> module = loadBuilt(b);
    ASSERT_NE(module, nullptr);

    SeekComparison comparison;
    std::mt19937_64 dice(0x00E4'4E55'0017ull);
    for (int round = 0; round < 6 && !::testing::Test::HasFatalFailure(); ++round) {
        comparison.run(module.get(), dice, 12, "round " + std::to_string(round));
    }
    EXPECT_GT(comparison.way(SeekIndex::Report::Way::FromPoint), comparison.seeks / 2);
}

// A song of 1:06:08 (one track at speed 31, every row delayed by 15 rows'
// ticks): its points are spread over the whole song, and seeks past the
// hour go on from them as seeks from the start do.
TEST(SeekIndex, ASongOfOverAnHourHasPointsToItsEnd) {
    DtmBuilder b;
    b.setTracks(1).setSpeed(31).setTempo(125);
    std::vector<int8_t> wave(64);
    for (int i = 0; i < 64; ++i) {
        wave[i] = static_cast<int8_t>(i * 4 - 128);
    }
    InstrumentSpec loop = InstrumentSpec::from8(wave);
    loop.loopLength = 64;
    const int instrument = b.addInstrument(loop);
    b.addPattern(200);
    for (int row = 0; row < 200; ++row) {
        CellSpec cell{.effect = 0xE, .param = 0xEF};
        if (row % 4 == 0) {
            cell.period = 300 + row;
            cell.instrument = instrument;
        }
        b.setCell(0, row, 0, cell);
    }
    b.setOrder({0, 0}, 0);
    auto module = loadBuilt(b);
    ASSERT_NE(module, nullptr);

    Mixer mixer(kOutputRate, kBlockFrames);
    ASSERT_TRUE(mixer.setModule(module.get()));
    const double length = mixer.computeLength();
    ASSERT_DOUBLE_EQ(length, 3'968'000.0);
    SeekIndex index;
    index.begin(module.get(), length);
    while (index.advance(100'000)) {
    }
    ASSERT_EQ(index.points(), SeekIndex::kPoints);
    // Eight points among nine parts of the song.
    EXPECT_GT(index.pointMs(SeekIndex::kPoints - 1), length * 8 / 9 - 1000.0);

    SeekComparison comparison;
    std::mt19937_64 dice(0x0E5D'2026'1225ull);
    comparison.run(module.get(), dice, 3, "over an hour");
    EXPECT_GT(comparison.way(SeekIndex::Report::Way::FromPoint), 0);
}

} // namespace
} // namespace ombrel::test
