// Seeks from the seek index's points against seeks from the song's start:
// random modules, played for a while (so that the effects remember things
// and the tick count stands anywhere), then sought to random points, both
// ways, over and over. The two Mixers must agree in every byte they emit
// afterwards and in their whole playback state. Of the effects' memories,
// which outlive the rebinding, the seek from a point takes the index's: all
// that a later call reads before it writes them is whether an arpeggio
// runs and on which base period, and these must agree.

#include "reference/RandomModule.h"
#include "reference/ReferenceMixer.h"

#include "host/PluginState.h"
#include "host/SeekIndex.h"
#include "loader/ModuleFile.h"
#include "sequencer/effects/ArpeggioEffect.h"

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

TEST(SeekIndex, SeeksFromItsPointsLeaveWhatSeeksFromTheStartLeave) {
    std::atomic<int32_t> noStop{0};
    auto indexed = std::make_unique<Mixer>(kOutputRate, kBlockFrames);
    auto plain = std::make_unique<Mixer>(kOutputRate, kBlockFrames);
    auto index = std::make_unique<SeekIndex>();
    int seeks = 0;
    int fromPoints = 0;
    for (int m = 0; m < kModules; ++m) {
        const uint64_t seed = 0x5EE4'1DE8'2026'1222ull + static_cast<uint64_t>(m);
        std::mt19937_64 dice(seed);
        auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(dice); };
        const std::vector<uint8_t> image = randomModuleImage(seed);
        LoadFailure failure;
        std::unique_ptr<DigitalTrackerModule> module = loadModuleImage(image.data(), image.size(), failure);
        ASSERT_NE(module, nullptr);
        if (module->trackCount > Mixer::kVoiceCount) {
            continue;
        }
        ASSERT_TRUE(indexed->setModule(module.get()));
        ASSERT_TRUE(plain->setModule(module.get()));
        const double length = indexed->computeLength();
        ASSERT_EQ(length, plain->computeLength());
        indexed->start();
        plain->start();

        index->begin(module.get(), length);
        while (index->advance(between(1, 3000))) {
        }

        std::vector<int16_t> a(kBlockBytes / 2);
        std::vector<int16_t> b(kBlockBytes / 2);
        auto renderBoth = [&](int blocks) {
            for (int k = 0; k < blocks; ++k) {
                indexed->render(a.data(), kBlockBytes);
                plain->render(b.data(), kBlockBytes);
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), kBlockBytes)) << "module " << m << ", block " << k;
            }
        };
        renderBoth(between(0, 300));
        for (int s = 0; s < 6 && !::testing::Test::HasFatalFailure(); ++s) {
            const int32_t target = between(0, static_cast<int>(length * 1.1) + 1);
            int32_t made = 0;
            const int32_t renders = SeekIndex::seek(*indexed, module.get(), target, index.get(), noStop, &made);
            ASSERT_EQ(renders, SeekIndex::seek(*plain, module.get(), target, nullptr, noStop)) << "module " << m;
            ++seeks;
            fromPoints += made < renders ? 1 : 0;
            indexed->catchUpVoices();
            plain->catchUpVoices();
            const std::string context = "module " + std::to_string(m) + ", seek to " + std::to_string(target);
            ASSERT_EQ(differenceBetween(*indexed, *plain), "") << context;
            ASSERT_EQ(runningArpeggioDifference(*indexed, *plain), "") << context;
            renderBoth(between(1, 200));
        }
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "module " << m;
        index->clear();
        indexed->stop();
        plain->stop();
    }
    // Both ways were taken, many times each.
    EXPECT_GT(fromPoints, seeks / 10);
    EXPECT_GT(seeks - fromPoints, seeks / 10);
}

} // namespace
} // namespace ombrel::test
