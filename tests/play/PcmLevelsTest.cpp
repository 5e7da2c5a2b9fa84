// SPDX-License-Identifier: MIT
#include "cli/play/PcmLevels.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::cli {
namespace {

// Each side has a single non-zero sample, at different frames, so a level is right only if the
// whole block is searched per channel.
std::vector<int16_t> block(int16_t left, int16_t right) {
    std::vector<int16_t> frames(576 * 2);
    for (size_t i = 0; i < 576; ++i) {
        frames[2 * i] = static_cast<int16_t>(i == 100 ? left : 0);
        frames[2 * i + 1] = static_cast<int16_t>(i == 200 ? right : 0);
    }
    return frames;
}

TEST(PcmLevels, TheLevelHeardIsThatOfTheBlockAtTheOutputTime) {
    PcmLevels levels;
    const auto loud = block(-32768, 16384);
    const auto quiet = block(3277, 0);
    levels.add(loud.data(), 2, 16, 0);
    levels.add(loud.data(), 2, 16, 0); // the second hook's copy
    levels.add(quiet.data(), 2, 16, 13);

    // Time 5 lies between the stamps 0 and 13, so the earlier block counts. Levels are the peak
    // over 32768, which makes -32768 exactly 1.0.
    PcmLevels::Level at = levels.at(5);
    EXPECT_EQ(at.timestampMs, 0);
    EXPECT_DOUBLE_EQ(at.left, 1.0);
    EXPECT_NEAR(at.right, 0.5, 1e-4);
    at = levels.at(20);
    EXPECT_EQ(at.timestampMs, 13);
    EXPECT_NEAR(at.left, 0.1, 1e-4);
    EXPECT_EQ(at.right, 0.0);

    // After a seek back, the new blocks count, not the old later ones.
    levels.add(loud.data(), 2, 16, 2);
    EXPECT_EQ(levels.at(5).timestampMs, 2);
    levels.clear();
    EXPECT_EQ(levels.at(5).left, 0.0);
}

} // namespace
} // namespace ombrel::cli
