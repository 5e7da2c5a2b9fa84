// SPDX-License-Identifier: MIT
// The flow history on its own: states within a stretch, the states kept,
// the look ahead a stretch that outgrows them asks for and the search of a
// copy, stretches that begin past the end, copies, and the stretch numbers
// of the table running out.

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
// that never comes back; the row start (from 1) at which one is seen again,
// or -1 (also where the history asks for a look ahead first: at `outgrown`).
int64_t firstSeenAgain(FlowHistory& history, int32_t cycle, int64_t limit, int64_t* outgrown = nullptr) {
    history.beginStretch() = at(-1);
    for (int64_t n = 2; n <= limit; ++n) {
        if (history.seenBefore(at(static_cast<int32_t>((n - 2) % cycle)))) {
            return n;
        }
        if (history.needsLookAhead() && outgrown != nullptr && *outgrown == 0) {
            *outgrown = n;
        }
        if (history.needsLookAhead() && outgrown == nullptr) {
            return -1;
        }
    }
    return -1;
}

TEST(FlowHistory, FindsTheFirstRepeatAmongTheStatesKept) {
    auto history = std::make_unique<FlowHistory>();
    for (int32_t cycle : {1, 2, 1000, FlowHistory::kKept - 1}) {
        EXPECT_EQ(firstSeenAgain(*history, cycle, 1'000'000), cycle + 2) << cycle;
    }
    // Past them it asks for a look ahead: the first row start not kept.
    EXPECT_EQ(firstSeenAgain(*history, FlowHistory::kKept, 1'000'000), -1);
    EXPECT_TRUE(history->needsLookAhead());
    EXPECT_EQ(history->rowStarts(), FlowHistory::kKept + 1);
    EXPECT_TRUE(history->firstNotKept().sameFlowAs(at(FlowHistory::kKept - 1)));
    // Told where the stretch first repeats, it finds it there.
    history->repeatsAt(FlowHistory::kKept + 7);
    for (int64_t n = FlowHistory::kKept + 2; n < FlowHistory::kKept + 7; ++n) {
        EXPECT_FALSE(history->seenBefore(at(0)));
    }
    EXPECT_TRUE(history->seenBefore(at(12345)));
    // A new stretch keeps its states again.
    history->beginStretchPastEnd();
    EXPECT_FALSE(history->needsLookAhead());
    EXPECT_FALSE(history->seenBefore(at(1)));
    EXPECT_TRUE(history->seenBefore(at(1)));
}

TEST(FlowHistory, ASearchFindsAStateKeptOrTheCycleLength) {
    // A copy of an outgrown history, searching: a state kept comes back
    // (its row start, no cycle), or a later cycle is found with its length.
    struct Case {
        int32_t cycle;
        int32_t later; // the later states begin at row this
        bool kept;
    } cases[] = {{FlowHistory::kKept + 5, 0, true},
                 {3, 1'000'000, false},
                 {5000, 1'000'000, false},
                 {FlowHistory::kKept, 1'000'000, false}};
    for (const Case& c : cases) {
        auto history = std::make_unique<FlowHistory>();
        history->beginStretch() = at(-1);
        int64_t n = 1;
        for (int32_t row = 0; !history->needsLookAhead(); ++row) {
            ASSERT_FALSE(history->seenBefore(at(row)));
            ++n;
        }
        auto copy = std::make_unique<FlowHistory>();
        copy->copyFrom(*history);
        EXPECT_TRUE(copy->sameAs(*history));
        copy->search();
        // The rows after the first not kept: on from it, or a cycle of later
        // rows.
        const int32_t from = c.later == 0 ? FlowHistory::kKept : c.later;
        int64_t found = -1;
        for (int64_t k = 0; k < 100'000 && found < 0; ++k) {
            const int32_t row = c.later == 0 ? (from + static_cast<int32_t>(k)) % c.cycle
                                             : from + static_cast<int32_t>(k % c.cycle);
            ++n;
            if (copy->seenBefore(at(row))) {
                found = n;
            }
        }
        ASSERT_GT(found, 0) << c.cycle;
        EXPECT_EQ(copy->found().rowStart, found) << c.cycle;
        EXPECT_EQ(copy->found().cycle, c.kept ? 0 : c.cycle) << c.cycle;
        if (c.kept) {
            // Row 0 (kept at row start 2) comes back first.
            EXPECT_EQ(found, FlowHistory::kKept + 1 + (c.cycle - FlowHistory::kKept) + 1) << c.cycle;
        }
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
    // Within the states kept and past them.
    for (int32_t states : {1, 2, 10, FlowHistory::kKept + 1}) {
        auto source = std::make_unique<FlowHistory>();
        auto copy = std::make_unique<FlowHistory>();
        // The copy has a stretch of its own first, which it forgets.
        copy->beginStretch() = at(5000);
        EXPECT_FALSE(copy->seenBefore(at(5001)));
        source->beginStretch() = at(0);
        for (int32_t row = 1; row < states; ++row) {
            ASSERT_FALSE(source->seenBefore(at(row)));
        }
        EXPECT_EQ(source->needsLookAhead(), states > FlowHistory::kKept);
        EXPECT_FALSE(copy->sameAs(*source)) << states;
        copy->copyFrom(*source);
        EXPECT_TRUE(copy->sameAs(*source)) << states;
        EXPECT_EQ(copy->needsLookAhead(), source->needsLookAhead());
        if (states > FlowHistory::kKept) {
            continue;
        }
        EXPECT_FALSE(copy->seenBefore(at(5001))) << states;
        EXPECT_FALSE(copy->sameAs(*source)) << states;
        // The copy finds its source's first state again.
        EXPECT_TRUE(copy->seenBefore(at(states - 1))) << states;
        EXPECT_TRUE(copy->seenBefore(at(0))) << states;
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
