// SPDX-License-Identifier: MIT
#include "EngineHarness.h"

#include "sequencer/FinetunedPeriod.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::test {
namespace {

constexpr int kJump = 0xB;
constexpr int kBreak = 0xD;
constexpr int kExtended = 0xE;

TEST(FinetunedPeriod, TableAndFormula) {
    struct Case {
        int period, finetune, expected;
    } cases[] = {
        {428, 0, 428}, {428, 1, 425}, {428, 8, 453}, {428, 15, 431}, {856, 7, 814}, {113, 15, 114},
        {428, 16, 428}, {430, 0, 430}, {430, 1, 427}, {430, 8, 456}, {430, 15, 433}, {1000, 1, 993},
        {0, 3, 1000},   {-5, 3, 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finetunedPeriod(c.period, c.finetune), c.expected) << c.period << " " << c.finetune;
    }
}

TEST(StateMachine, SpeedOrTempo) {
    Mixer mixer(44100, 576);
    StateMachine& s = mixer.sequencer;
    s.setSpeedOrTempo(0);
    EXPECT_EQ(s.speed, 1);
    s.setSpeedOrTempo(31);
    EXPECT_EQ(s.speed, 31);
    s.setSpeedOrTempo(256);
    EXPECT_EQ(s.speed, 1);
    s.setSpeedOrTempo(32);
    EXPECT_DOUBLE_EQ(mixer.tickRate, 12.8);
    EXPECT_EQ(s.speed, 1);
    s.setSpeedOrTempo(125);
    EXPECT_DOUBLE_EQ(mixer.tickRate, 50.0);
    s.setSpeedOrTempo(255);
    EXPECT_DOUBLE_EQ(mixer.tickRate, 102.0);
}

TEST(StateMachine, NoModuleTickChangesNothing) {
    Mixer mixer(44100, 576);
    mixer.sequencer.running = true;
    for (int i = 0; i < 20; ++i) {
        mixer.sequencer.tick();
    }
    EXPECT_EQ(mixer.sequencer.elapsedMs, 0.0);
    EXPECT_EQ(mixer.sequencer.tickCounter, 0);
    EXPECT_EQ(mixer.sequencer.row, 0);
}

TEST(StateMachine, RowAndPatternDurations) {
    Engine one(simpleSong(64));
    EXPECT_DOUBLE_EQ(one.mixer.computeLength(), 7680.0);

    DtmBuilder b = simpleSong(64);
    b.addPattern(32);
    Engine two(b);
    EXPECT_DOUBLE_EQ(two.mixer.computeLength(), 7680.0 + 3840.0);

    DtmBuilder slow = simpleSong(4);
    slow.setSpeed(3).setTempo(32); // 78.125 ms per tick
    Engine three(slow);
    EXPECT_DOUBLE_EQ(three.mixer.computeLength(), 4 * 3 * 78.125);
}

TEST(StateMachine, EndOfTheLastPositionEndsTheSongAtTheRestartPosition) {
    DtmBuilder b = simpleSong(4);
    b.setOrder({0, 0, 0}, 1);
    Engine e(b);
    int ticks = 0;
    while (!e.sequencer().songEnded && ticks < 1000) {
        e.tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 3 * 4 * 6);
    EXPECT_EQ(e.sequencer().position, 1);
    EXPECT_EQ(e.sequencer().row, 0);
    EXPECT_DOUBLE_EQ(e.sequencer().elapsedMs, 3 * 4 * 120.0);
    // The song goes on at the restart position; the time stays.
    e.ticks(30);
    EXPECT_DOUBLE_EQ(e.sequencer().elapsedMs, 3 * 4 * 120.0);
    EXPECT_TRUE(e.sequencer().songEnded);
}

TEST(StateMachine, RestartPositionBeyondTheOrderListRestartsAtZero) {
    DtmBuilder b = simpleSong(2);
    b.setOrder({0, 0}, 7);
    Engine e(b);
    e.ticks(2 * 2 * 6);
    EXPECT_TRUE(e.sequencer().songEnded);
    EXPECT_EQ(e.sequencer().position, 0);
    e.ticks(7); // rows are read again from position 0
    EXPECT_EQ(e.sequencer().position, 0);
    EXPECT_EQ(e.sequencer().row, 1);
}

TEST(StateMachine, JumpBackEndsWhenTheFirstRowComesAgain) {
    DtmBuilder b = simpleSong(4);
    const int second = b.addPattern(4);
    b.setCell(second, 2, 1, {.effect = kJump, .param = 0});
    Engine e(b);
    // Positions 0 (4 rows) and 1 up to its row 2: 7 rows.
    EXPECT_DOUBLE_EQ(e.mixer.computeLength(), 7 * 120.0);
    e.mixer.start();
    int ticks = 0;
    while (!e.sequencer().songEnded && ticks < 1000) {
        e.tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 7 * 6 + 1);
    EXPECT_EQ(e.sequencer().position, 0);
    EXPECT_EQ(e.sequencer().row, 0);
}

TEST(StateMachine, JumpBeyondTheOrderListGoesToPositionZero) {
    DtmBuilder b = simpleSong(4);
    b.setOrder({0, 0, 0});
    b.setCell(0, 1, 0, {.effect = kJump, .param = 3});
    Engine e(b);
    e.ticks(12);
    EXPECT_EQ(e.sequencer().jumpPosition, 0);
    e.tick();
    EXPECT_EQ(e.sequencer().position, 0);
    EXPECT_EQ(e.sequencer().row, 0);
    EXPECT_TRUE(e.sequencer().songEnded);
}

TEST(StateMachine, BreakRows) {
    struct Case {
        int param, row;
    } cases[] = {{0x32, 32}, {0x0A, 10}, {0x80, 63}, {0xFF, 63}, {0x00, 0}, {0x63, 63}};
    for (const Case& c : cases) {
        DtmBuilder b = simpleSong(64);
        b.addPattern(64);
        b.setCell(0, 0, 2, {.effect = kBreak, .param = c.param});
        Engine e(b);
        e.ticks(7);
        EXPECT_EQ(e.sequencer().position, 1) << c.param;
        EXPECT_EQ(e.sequencer().row, c.row) << c.param;
    }
}

TEST(StateMachine, BreakOnTheLastPositionGoesToPositionZero) {
    // Row 5 is new, row 2 has been played: entering it ends the song.
    for (const auto& [param, ended] : {std::pair{0x05, false}, std::pair{0x02, true}}) {
        DtmBuilder b = simpleSong(8);
        b.setCell(0, 3, 0, {.effect = kBreak, .param = param});
        Engine e(b);
        e.ticks(4 * 6 + 1);
        EXPECT_EQ(e.sequencer().position, 0);
        EXPECT_EQ(e.sequencer().row, param);
        EXPECT_EQ(e.sequencer().songEnded, ended);
    }
}

TEST(StateMachine, JumpAndBreakInOneRowMeetAtTheJumpsPositionAndTheBreaksRow) {
    for (const auto& [jumpTrack, breakTrack] : {std::pair{3, 0}, std::pair{0, 3}}) {
        DtmBuilder b = simpleSong(64);
        b.addPattern(64);
        b.addPattern(64);
        b.setCell(0, 0, jumpTrack, {.effect = kJump, .param = 2});
        b.setCell(0, 0, breakTrack, {.effect = kBreak, .param = 0x10});
        Engine e(b);
        e.ticks(7);
        EXPECT_EQ(e.sequencer().position, 2) << jumpTrack;
        EXPECT_EQ(e.sequencer().row, 10) << jumpTrack;
    }
}

TEST(StateMachine, PatternDelayLengthensOnlyItsRow) {
    struct Case {
        std::vector<int> delays; // EEx params on tracks 0, 1, ...
        double rowMs;
    } cases[] = {{{3}, 24 * 20.0}, {{2}, 18 * 20.0}, {{0}, 6 * 20.0}, {{2, 1}, 12 * 20.0}};
    for (const Case& c : cases) {
        DtmBuilder b = simpleSong(2);
        for (size_t t = 0; t < c.delays.size(); ++t) {
            b.setCell(0, 0, static_cast<int>(t), {.effect = kExtended, .param = 0xE0 | c.delays[t]});
        }
        Engine e(b);
        EXPECT_DOUBLE_EQ(e.mixer.computeLength(), c.rowMs + 120.0) << c.delays[0];
    }
}

TEST(StateMachine, SetPatternDelayUsesTheLowNibbleTimesTheSpeed) {
    Engine e(simpleSong(4));
    e.tick();
    e.sequencer().setPatternDelay(0x13);
    EXPECT_EQ(e.sequencer().patternDelay, 18);
    e.ticks(23);
    EXPECT_EQ(e.sequencer().row, 1);
    EXPECT_EQ(e.sequencer().tickCounter, 0);
    EXPECT_EQ(e.sequencer().patternDelay, 0);
}

TEST(StateMachine, ResetInTheMiddleOfADelayedRowStartsAfresh) {
    DtmBuilder b = simpleSong(4);
    b.setCell(0, 1, 0, {.effect = kExtended, .param = 0xE5});
    Engine e(b);
    e.ticks(6 + 10);
    ASSERT_EQ(e.sequencer().patternDelay, 30);
    e.sequencer().reset();
    EXPECT_EQ(e.sequencer().patternDelay, 0);
    EXPECT_EQ(e.sequencer().tickCounter, 0);
    EXPECT_EQ(e.sequencer().row, 0);
    EXPECT_EQ(e.sequencer().elapsedMs, 0.0);
    EXPECT_FALSE(e.sequencer().running);
    e.sequencer().running = true;
    e.ticks(4 * 6 + 30);
    EXPECT_TRUE(e.sequencer().songEnded); // an empty song-end map: one full pass
    EXPECT_DOUBLE_EQ(e.sequencer().elapsedMs, (4 * 6 + 30) * 20.0);
}

// The row that each row's first tick processed.
std::vector<int> rowsPlayed(Engine& e, int maxTicks) {
    std::vector<int> rows;
    for (int i = 0; i < maxTicks && !e.sequencer().songEnded; ++i) {
        const bool first = e.sequencer().tickCounter == 0;
        e.tick();
        if (first) {
            rows.push_back(e.sequencer().row);
        }
    }
    return rows;
}

TEST(StateMachine, PatternLoopPlaysItsRowsThreeTimes) {
    DtmBuilder b = simpleSong(12);
    b.setCell(0, 4, 0, {.effect = kExtended, .param = 0x60});
    b.setCell(0, 7, 1, {.effect = kExtended, .param = 0x62});
    Engine e(b);
    const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(rowsPlayed(e, 10000), expected);
    EXPECT_FALSE(e.sequencer().loopActive);
    Engine again(b);
    EXPECT_DOUBLE_EQ(again.mixer.computeLength(), 20 * 120.0);
}

TEST(StateMachine, LoopBackInAnotherPositionRepeatsNothing) {
    DtmBuilder b = simpleSong(4);
    const int second = b.addPattern(4);
    b.setCell(0, 1, 0, {.effect = kExtended, .param = 0x60});
    b.setCell(second, 2, 0, {.effect = kExtended, .param = 0x62});
    Engine e(b);
    EXPECT_EQ(rowsPlayed(e, 10000), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_TRUE(e.sequencer().loopActive);
}

TEST(StateMachine, EmptyPatternsGiveWayAfterOneRow) {
    // Pattern 5 was never filled; 200 lies beyond the pattern table.
    for (int missing : {5, 200}) {
        DtmBuilder b = simpleSong(2);
        b.setOrder({0, missing, 0}, 0);
        Engine e(b);
        EXPECT_DOUBLE_EQ(e.mixer.computeLength(), 5 * 120.0) << missing;
    }
}

TEST(StateMachine, ASongThatCannotAdvanceHasEndedAtOnce) {
    DtmBuilder noPositions = simpleSong(4);
    noPositions.setOrder({}, 0);
    DtmBuilder noPatterns;
    noPatterns.setTracks(4);
    noPatterns.setOrder({0}, 0);
    DtmBuilder noTable = simpleSong(4);
    noTable.omitChunk("PATT").omitChunk("DAPT");
    for (const DtmBuilder* b : {&noPositions, &noPatterns, &noTable}) {
        Engine e(*b);
        ASSERT_TRUE(e.module);
        EXPECT_TRUE(e.mixer.songEnded());
        EXPECT_EQ(e.mixer.computeLength(), 0.0);
        EXPECT_TRUE(e.mixer.songEnded());
        e.mixer.start();
        std::vector<int16_t> out(2 * 576);
        e.mixer.render(out.data(), 2304);
        EXPECT_TRUE(e.mixer.songEnded());
    }
}

// Renders silently at the seek rate (55 frames a tick at tempo 125) until the
// song ends or `limit` renders of 576 frames have been made.
long silentRendersToTheEnd(Engine& e, long limit) {
    e.mixer.setMixRate(2756);
    long renders = 0;
    while (!e.mixer.songEnded() && renders < limit) {
        e.mixer.renderSilent(576 * 4);
        ++renders;
    }
    return renders;
}

// The render whose frames hold the tick with the given index (from 0) at 55
// frames a tick: the song's end comes in that tick.
long renderOfTick(long tick) {
    return tick * 55 / 576 + 1;
}

TEST(StateMachine, ASongThatLoopsForEverEndsWhereItsFlowFirstRepeats) {
    // The jump clears the loop, the later track's E61 re-arms it, and revisited
    // rows never end the song while a loop is active. The first row starts
    // with no loop armed, the second with it armed; the third starts as the
    // second did: the song ends there, after two rows. Each repeat plays the
    // row that repeats once more.
    DtmBuilder b = simpleSong(2);
    b.setCell(0, 0, 0, {.effect = kJump, .param = 0});
    b.setCell(0, 0, 2, {.effect = kExtended, .param = 0x61});
    for (int repeats : {0, 1, 3}) {
        Engine e(b);
        e.sequencer().repeatCount = repeats;
        const double length = (2 + repeats) * 120.0;
        EXPECT_DOUBLE_EQ(e.mixer.computeLength(), length) << repeats;
        EXPECT_FALSE(e.mixer.songEnded());

        // Playback ends there too.
        e.mixer.start();
        EXPECT_EQ(silentRendersToTheEnd(e, 1000), renderOfTick((2 + repeats) * 6)) << repeats;
        EXPECT_TRUE(e.mixer.songEnded());
        EXPECT_DOUBLE_EQ(e.sequencer().elapsedMs, length);
        EXPECT_EQ(e.sequencer().repeatsPlayed, repeats);
    }
}

TEST(StateMachine, ASongThatRepeatsForEverHasNoBound) {
    DtmBuilder b = simpleSong(2);
    b.setCell(0, 0, 0, {.effect = kJump, .param = 0});
    b.setCell(0, 0, 2, {.effect = kExtended, .param = 0x61});
    Engine e(b);
    e.sequencer().repeatCount = -1;
    e.sequencer().elapsedMs = kMaxSongMs - 1000.0;
    EXPECT_EQ(silentRendersToTheEnd(e, 1000), 1000);
    EXPECT_FALSE(e.mixer.songEnded());
    EXPECT_GT(e.sequencer().elapsedMs, kMaxSongMs + 10'000.0);
    // Each row is one more repeat of the row that repeats.
    EXPECT_GT(e.sequencer().repeatsPlayed, 80);
}

// One track at speed 31 and tempo 125, every row delayed by 15 rows' ticks
// (EEF): 496 ticks of 20 ms, 9.92 s a row.
DtmBuilder slowSong(int rows, std::vector<int> order) {
    DtmBuilder b;
    b.setTracks(1).setSpeed(31).setTempo(125);
    b.addInstrument(loopingInstrument());
    b.addPattern(rows);
    for (int row = 0; row < rows; ++row) {
        b.setCell(0, row, 0, {.period = row % 8 == 0 ? 428 : 0, .instrument = row % 8 == 0 ? 1 : 0, .effect = kExtended, .param = 0xEF});
    }
    b.setOrder(std::move(order), 0);
    return b;
}

TEST(StateMachine, ASongOfOverAnHourPlaysToItsOwnEnd) {
    // 400 rows of 9.92 s: 1:06:08.
    Engine e(slowSong(200, {0, 0}));
    EXPECT_DOUBLE_EQ(e.mixer.computeLength(), 3'968'000.0);
    e.mixer.start();
    // Its last tick, the 198400th, is in the render that sees it end.
    EXPECT_EQ(silentRendersToTheEnd(e, 1'000'000), renderOfTick(400L * 496 - 1));
    EXPECT_TRUE(e.mixer.songEnded());
    EXPECT_DOUBLE_EQ(e.sequencer().elapsedMs, 3'968'000.0);
    EXPECT_EQ(e.sequencer().repeatsPlayed, 0);
}

TEST(StateMachine, ASongWhoseFlowNeitherEndsNorRepeatsIsCutAfter24Hours) {
    // 9000 rows of 9.92 s would end by themselves after 24.8 hours; the rows
    // from 256 on are not marked as played, so the flow states of one long
    // stretch are compared, all different.
    Engine e(slowSong(9000, {0}));
    EXPECT_DOUBLE_EQ(e.mixer.computeLength(), kMaxSongMs);
    e.sequencer().ticked = true; // every track in full
    EXPECT_DOUBLE_EQ(e.mixer.computeLength(), kMaxSongMs);
}

TEST(StateMachine, ALongStretchThatRepeatsEndsAtItsFirstRepeat) {
    // A 3000-row pattern whose last row jumps back to its start and re-arms
    // the loop: its second pass starts with the loop armed, the third as the
    // second. The rows from 256 on are not marked as played: one stretch of
    // states, longer than the history keeps, worked out ahead: the song ends
    // at the third pass's start, 6000 rows in, in the length computation
    // and in playback alike.
    DtmBuilder b = simpleSong(3000);
    b.setCell(0, 2999, 0, {.effect = kJump, .param = 0});
    b.setCell(0, 2999, 2, {.effect = kExtended, .param = 0x61});
    Engine e(b);
    const double length = e.mixer.computeLength();
    EXPECT_DOUBLE_EQ(length, 6000 * 120.0);
    e.mixer.start();
    silentRendersToTheEnd(e, 1'000'000);
    EXPECT_TRUE(e.mixer.songEnded());
    EXPECT_DOUBLE_EQ(e.sequencer().elapsedMs, length);

    // Within the states kept: the same song with 1000 rows ends after two
    // passes.
    DtmBuilder shorter = simpleSong(1000);
    shorter.setCell(0, 999, 0, {.effect = kJump, .param = 0});
    shorter.setCell(0, 999, 2, {.effect = kExtended, .param = 0x61});
    Engine within(shorter);
    EXPECT_DOUBLE_EQ(within.mixer.computeLength(), 2000 * 120.0);
}

TEST(StateMachine, KeptCellsThatLoopForEverOnAPatternWithoutRowsEndWhereTheyRepeat) {
    // A pattern without rows begins the tracks' kept cells again: the jump
    // back to it and the E61 that re-arms the loop. The first row arms the
    // loop and counts it down at once (it is the loop's row); the pattern
    // without rows starts first with the count at 0, then with 1, then with
    // 1 again: the song ends after three rows.
    DtmBuilder b = simpleSong(1);
    const int rowless = b.addPattern(0);
    b.setCell(0, 0, 0, {.effect = kJump, .param = 1});
    b.setCell(0, 0, 2, {.effect = kExtended, .param = 0x61});
    b.setOrder({0, rowless, 0}, 0);
    Engine e(b);
    EXPECT_DOUBLE_EQ(e.mixer.computeLength(), 360.0);
    e.mixer.start();
    EXPECT_EQ(silentRendersToTheEnd(e, 1000), renderOfTick(18));
    EXPECT_DOUBLE_EQ(e.sequencer().elapsedMs, 360.0);
}

TEST(StateMachine, AJumpOnALaterTrackAbandonsTheLoopAndTheSongEnds) {
    DtmBuilder b = simpleSong(2);
    b.setCell(0, 0, 0, {.effect = kExtended, .param = 0x61});
    b.setCell(0, 0, 2, {.effect = kJump, .param = 0});
    Engine e(b);
    EXPECT_DOUBLE_EQ(e.mixer.computeLength(), 120.0);
}

TEST(StateMachine, SpeedOneGivesOnlyBegins) {
    // A volume slide acts only in tick: at speed 1 it never slides.
    DtmBuilder b = simpleSong(4);
    b.setSpeed(1);
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 0xA, .param = 0x0F});
    for (int row = 1; row < 4; ++row) {
        b.setCell(0, row, 0, {.effect = 0xA, .param = 0x0F});
    }
    Engine e(b);
    EXPECT_EQ(e.volumes(0, 4), (std::vector<int>{64, 64, 64, 64}));
}

} // namespace
} // namespace ombrel::test
