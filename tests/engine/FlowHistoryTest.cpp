// SPDX-License-Identifier: MIT
// The flow history on its own: states within a stretch, the hashes kept and
// Brent's search beyond them, stretches that begin past the end, copies, and
// the stretch numbers of the table running out.

#include "sequencer/FlowHistory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace ombrel {
namespace {

FlowState at(int32_t row, int32_t loopCount = 1) {
    FlowState s;
    s.row = row;
    s.speed = 6;
    s.tickRate = 50.0;
    s.loopActive = true;
    s.loopCount = loopCount;
    return s;
}

// Feeds states of rows 0, 1, ..., cycle - 1, 0, 1, ... after a first one
// that never comes back; the row start (from 1) at which one is seen again.
int64_t firstSeenAgain(FlowHistory& history, int32_t cycle, int64_t limit) {
    history.beginStretch() = at(-1);
    for (int64_t n = 1; n < limit; ++n) {
        if (history.seenBefore(at(static_cast<int32_t>((n - 1) % cycle)))) {
            return n;
        }
    }
    return -1;
}

TEST(FlowHistory, FindsTheFirstRepeatWithinTheHashesAndARepeatSoonAfterBeyondThem) {
    auto history = std::make_unique<FlowHistory>();
    struct Case {
        int32_t cycle;
        int64_t first, last; // where the repeat may be found
    } cases[] = {
        {1, 2, 2},
        {2, 3, 3},
        {1000, 1001, 1001},
        {FlowHistory::kHashed - 2, FlowHistory::kHashed - 1, FlowHistory::kHashed - 1},
        // Beyond the hashes kept: Brent's search, from where they ran out,
        // holds a state after 1, 3, 7, ... steps and finds it again once the
        // steps between two outnumber the cycle's: within four cycles.
        {FlowHistory::kHashed - 1, FlowHistory::kHashed, FlowHistory::kHashed + 4 * (FlowHistory::kHashed - 1)},
        {3000, 3001, FlowHistory::kHashed + 4 * 3000},
        {50'000, 50'001, FlowHistory::kHashed + 4 * 50'000},
    };
    for (const Case& c : cases) {
        const int64_t n = firstSeenAgain(*history, c.cycle, 1'000'000);
        EXPECT_GE(n, c.first) << c.cycle;
        EXPECT_LE(n, c.last) << c.cycle;
    }
}

TEST(FlowHistory, FieldsThatDoNotCountAreLeftOut) {
    FlowHistory history;
    FlowState unarmed = at(4);
    unarmed.loopActive = false;
    unarmed.loopCount = 3;
    unarmed.loopRow = 7;
    unarmed.jumpPosition = 9;
    unarmed.breakRow = 12;
    history.beginStretch() = unarmed;
    FlowState same = unarmed;
    same.loopCount = 0;
    same.loopRow = 0;
    same.jumpPosition = 0;
    same.breakRow = 0;
    EXPECT_TRUE(history.seenBefore(same));

    // They count while the loop is armed and a jump or break is pending.
    FlowState armed = at(4);
    armed.jumpPending = true;
    armed.breakPending = true;
    armed.jumpPosition = 2;
    armed.breakRow = 5;
    for (int field = 0; field < 4; ++field) {
        history.beginStretch() = armed;
        FlowState other = armed;
        (field == 0 ? other.loopCount : field == 1 ? other.loopRow : field == 2 ? other.jumpPosition : other.breakRow) += 1;
        EXPECT_FALSE(history.seenBefore(other)) << field;
        EXPECT_TRUE(history.seenBefore(armed)) << field;
        EXPECT_TRUE(history.seenBefore(other)) << field; // now hashed
    }
}

TEST(FlowHistory, AStretchBegunPastTheEndNeverMatchesItsFirstRowStart) {
    FlowHistory history;
    history.beginStretchPastEnd();
    EXPECT_FALSE(history.seenBefore(at(0)));
    EXPECT_FALSE(history.seenBefore(at(1)));
    EXPECT_TRUE(history.seenBefore(at(0)));
    history.clear();
    EXPECT_TRUE(history.empty());
    EXPECT_FALSE(history.seenBefore(at(0))); // begins a stretch
    EXPECT_TRUE(history.seenBefore(at(0)));
}

TEST(FlowHistory, ACopyRemembersWhatItsSourceDoes) {
    // Within the hashes and beyond them (Brent's search running).
    for (int32_t states : {1, 2, 10, FlowHistory::kHashed + 10}) {
        auto source = std::make_unique<FlowHistory>();
        auto copy = std::make_unique<FlowHistory>();
        // The copy has a stretch of its own first, which it forgets.
        copy->beginStretch() = at(5000);
        EXPECT_FALSE(copy->seenBefore(at(5001)));
        source->beginStretch() = at(0);
        for (int32_t row = 1; row < states; ++row) {
            ASSERT_FALSE(source->seenBefore(at(row)));
        }
        EXPECT_FALSE(copy->sameAs(*source)) << states;
        copy->copyFrom(*source);
        EXPECT_TRUE(copy->sameAs(*source)) << states;
        EXPECT_FALSE(copy->seenBefore(at(5001))) << states;
        EXPECT_FALSE(copy->sameAs(*source)) << states;
        // Within the hashes, the copy finds its source's first state again.
        if (states <= FlowHistory::kHashed) {
            EXPECT_TRUE(copy->seenBefore(at(states - 1))) << states;
            EXPECT_TRUE(copy->seenBefore(at(0))) << states;
        }
    }
}

TEST(FlowHistory, StretchNumbersThatRunOutStartTheTableAfresh) {
    // Every stretch of two states uses the table; 2^20 of them run its
    // numbers out.
    FlowHistory history;
    for (int32_t n = 0; n < (1 << 20) + 5; ++n) {
        history.beginStretch() = at(n % 1000);
        ASSERT_FALSE(history.seenBefore(at(n % 1000, 2))) << n;
    }
    history.beginStretch() = at(1);
    EXPECT_FALSE(history.seenBefore(at(2)));
    EXPECT_FALSE(history.seenBefore(at(3)));
    EXPECT_TRUE(history.seenBefore(at(2)));
}

} // namespace
} // namespace ombrel
