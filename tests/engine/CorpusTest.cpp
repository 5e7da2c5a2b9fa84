// SPDX-License-Identifier: MIT
#include "EngineHarness.h"

#include "support/ModCorpus.h"
#include "support/ModToDtm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

// Each name selects a corpus file and also becomes the test's suffix, so names must be unique and
// use only letters, digits and underscores.
const char* const kSongs[] = {"bananasplit", "chill",  "elysium",   "king",    "nemesis",  "overture",
                              "spacedeb",    "stardstm", "sundance", "sundown", "supernova"};

class CorpusSong : public ::testing::TestWithParam<const char*> {
protected:
    // Returns null on failure for the caller to assert on, since ASSERT macros need a void
    // function.
    std::unique_ptr<DigitalTrackerModule> load() {
        const std::string path = modCorpusSong(GetParam());
        const std::vector<uint8_t> mod = readFileBytes(path);
        EXPECT_FALSE(mod.empty()) << path;
        const std::vector<uint8_t> image = modToDtm(mod);
        EXPECT_FALSE(image.empty()) << path;
        LoadFailure failure;
        auto module = loadModuleImage(image.data(), image.size(), failure);
        EXPECT_NE(module, nullptr) << describeLoadFailure(failure);
        return module;
    }
};

TEST_P(CorpusSong, HasADeterministicLengthAndRendersToItsEnd) {
    OMBREL_SKIP_WITHOUT_MOD_CORPUS();
    auto module = load();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->trackCount, 4);
    EXPECT_EQ(module->instrumentCount(), 31);

    // A lower rate keeps the whole song quick to render; the sequencer's
    // schedule is the same.
    Mixer mixer(11025, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    const double length = mixer.computeLength();
    RecordProperty("lengthMs", std::to_string(length));
    EXPECT_GT(length, 30'000.0);
    EXPECT_LT(length, kMaxSongMs);
    EXPECT_EQ(mixer.computeLength(), length);
    Mixer other(44100, 576);
    ASSERT_TRUE(other.setModule(module.get()));
    EXPECT_EQ(other.computeLength(), length);

    mixer.start();
    std::vector<int16_t> block(2 * 576);
    // The limit stops a song that never ends: 60 seconds give 60 * 11025 / 576 = 1148 blocks, plus
    // 100 to spare.
    const long limit = static_cast<long>(length / 1000.0 * 11025 / 576) + 100;
    long blocks = 0;
    long loud = 0;
    while (!mixer.songEnded() && blocks < limit) {
        mixer.render(block.data(), 576 * 4);
        loud += std::any_of(block.begin(), block.end(), [](int16_t v) { return v != 0; }) ? 1 : 0;
        ++blocks;
    }
    EXPECT_TRUE(mixer.songEnded());
    EXPECT_EQ(mixer.sequencer.elapsedMs, length);
    EXPECT_GT(loud, blocks / 2);
    mixer.stop();
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSong, ::testing::ValuesIn(kSongs),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace ombrel::test
