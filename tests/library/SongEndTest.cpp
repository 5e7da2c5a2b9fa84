// SPDX-License-Identifier: MIT
// Why a song ends where it ends, through the C API, on built songs whose
// flow is known: past the last position, back to a row played, a flow that
// repeats for ever (near, and beyond the flow states the history keeps),
// the 24-hour cut, and nothing to play.

#include "ombrel/ombrel.h"
#include "support/DtmBuilder.h"
#include "support/FlowSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using ombrel::test::DtmBuilder;

// At speed 6 and tempo 125 a row is 6 ticks of 882 frames at 44100 Hz.
constexpr double kRowMs = 6 * 882 * 1000.0 / 44100;

struct Ended {
    ombrel_end end{};
    double lengthMs = 0.0;
};

Ended endOf(const std::vector<uint8_t>& image) {
    Ended e;
    ombrel_song* song = nullptr;
    char reason[256] = "";
    EXPECT_EQ(ombrel_open_memory(image.data(), image.size(), nullptr, &song, reason, sizeof reason), OMBREL_OK)
        << reason;
    if (song != nullptr) {
        EXPECT_EQ(ombrel_get_end(song, &e.end), OMBREL_OK);
        e.lengthMs = ombrel_length_ms(song);
        ombrel_close(song);
    }
    return e;
}

// The rows of the pattern at an order position.
int patternRows(const std::vector<uint8_t>& image, int position) {
    ombrel_song* song = nullptr;
    int pattern = -1;
    int rows = -1;
    EXPECT_EQ(ombrel_open_memory(image.data(), image.size(), nullptr, &song, nullptr, 0), OMBREL_OK);
    EXPECT_EQ(ombrel_get_order(song, position, &pattern), OMBREL_OK);
    EXPECT_EQ(ombrel_get_pattern_rows(song, pattern, &rows), OMBREL_OK);
    ombrel_close(song);
    return rows;
}

// Three positions of four rows; `last` is the cell of the last row's first
// track.
std::vector<uint8_t> threePositions(const ombrel::test::CellSpec& last) {
    DtmBuilder b;
    for (int p = 0; p < 3; ++p) {
        b.addPattern(4);
    }
    b.setCell(2, 3, 0, last);
    return b.build();
}

TEST(SongEnd, PlaysPastItsLastPosition) {
    const Ended e = endOf(threePositions({}));
    EXPECT_EQ(e.end.kind, OMBREL_END_PAST_LAST);
    EXPECT_EQ(e.end.position, 2);
    EXPECT_EQ(e.end.row, 3);
    EXPECT_EQ(e.end.first_ms, -1.0);
    EXPECT_DOUBLE_EQ(e.end.end_ms, 12 * kRowMs);
    EXPECT_EQ(e.end.end_ms, e.lengthMs);
}

TEST(SongEnd, ComesBackToARowItPlayed) {
    // The last row of position 1 jumps back: to its own start, first
    // played after 4 rows, or to the song's. (A jump on the last row of
    // the last position is not taken: the song has played past its end.)
    struct Case {
        int jumpTo;
        double firstMs;
    };
    for (const Case c : {Case{1, 4 * kRowMs}, Case{0, 0.0}}) {
        DtmBuilder b;
        for (int p = 0; p < 3; ++p) {
            b.addPattern(4);
        }
        b.setCell(1, 3, 0, {.effect = 0xB, .param = c.jumpTo});
        const Ended e = endOf(b.build());
        EXPECT_EQ(e.end.kind, OMBREL_END_COMES_BACK);
        EXPECT_EQ(e.end.position, c.jumpTo);
        EXPECT_EQ(e.end.row, 0);
        EXPECT_DOUBLE_EQ(e.end.first_ms, c.firstMs);
        EXPECT_DOUBLE_EQ(e.end.end_ms, 8 * kRowMs);
        EXPECT_EQ(e.end.end_ms, e.lengthMs);
    }
    const Ended last = endOf(threePositions({.effect = 0xB, .param = 1}));
    EXPECT_EQ(last.end.kind, OMBREL_END_PAST_LAST);
}

TEST(SongEnd, AFlowThatRepeatsForEverNamesTheStretch) {
    // The song's flow first repeats at row start `rowStarts` of its
    // stretch: near, and far beyond the states its history keeps.
    struct Case {
        int64_t rowStarts;
        bool withLead;
    };
    for (const Case c : {Case{1000, false}, Case{5000, false}, Case{4100, true}}) {
        SCOPED_TRACE("first repeat at row start " + std::to_string(c.rowStarts) + (c.withLead ? ", a lead" : ""));
        const ombrel::test::LongFlowSong song = ombrel::test::longFlowSong(c.rowStarts, c.withLead);
        const Ended e = endOf(song.image);
        // A pass: position 0's row and position 1's pattern.
        const double passRows = 1.0 + patternRows(song.image, 1);
        EXPECT_EQ(e.end.kind, OMBREL_END_REPEATS);
        EXPECT_EQ(e.end.end_ms, e.lengthMs);
        EXPECT_DOUBLE_EQ(e.end.end_ms, static_cast<double>(song.ticks) * 20.0);
        if (!c.withLead) {
            // The stretch's first row start comes back: row 255 of
            // position 1, after 256 rows of 100 ms.
            EXPECT_EQ(e.end.position, 1);
            EXPECT_EQ(e.end.row, 255);
            EXPECT_DOUBLE_EQ(e.end.first_ms, 25600.0);
            EXPECT_DOUBLE_EQ(e.end.end_ms - e.end.first_ms, passRows * 100.0);
        } else {
            // One pass at speed 3 (rows of 60 ms) repeats.
            EXPECT_DOUBLE_EQ(e.end.end_ms - e.end.first_ms, passRows * 60.0);
        }
    }
}

TEST(SongEnd, AFlowThatRepeatsWhereASongPlayedAheadEndsNamesTheStretch) {
    // Position 0's pattern has more rows never marked as played (from 256
    // on) than the flow states the history keeps, so the song is played
    // ahead from there; its last row jumps to position 1, whose one row
    // (a pattern loop on it) jumps to itself: that row's second entry comes
    // back at its third, reached by the song played ahead, whose state the
    // song then takes over.
    // (Position 2 is never reached: a jump on the last position's last row
    // would not be taken.)
    DtmBuilder b;
    const int first = b.addPattern(2400);
    const int self = b.addPattern(1);
    b.setOrder({first, self, first});
    b.setCell(first, 2399, 0, {.effect = 0xB, .param = 1});
    b.setCell(self, 0, 0, {.effect = 0xB, .param = 1});
    b.setCell(self, 0, 1, {.effect = 0xE, .param = 0x6F});
    const Ended e = endOf(b.build());
    EXPECT_EQ(e.end.kind, OMBREL_END_REPEATS);
    EXPECT_EQ(e.end.position, 1);
    EXPECT_EQ(e.end.row, 0);
    EXPECT_EQ(e.end.end_ms, e.lengthMs);
    EXPECT_NEAR(e.end.first_ms, 2401 * kRowMs, 1e-6);
    EXPECT_NEAR(e.end.end_ms, 2402 * kRowMs, 1e-6);
}

TEST(SongEnd, ASongThatNeitherEndsNorRepeatsIsCutAfter24Hours) {
    const Ended e = endOf(ombrel::test::dayLongSong(4));
    EXPECT_EQ(e.end.kind, OMBREL_END_CUT);
    EXPECT_EQ(e.end.first_ms, -1.0);
    EXPECT_EQ(e.end.end_ms, e.lengthMs);
    // The sound's length: ticks of 432 frames at 44100 Hz, a little less
    // than their song time (432.35 frames each at tempo 255).
    EXPECT_GT(e.end.end_ms, 86'300'000.0);
    EXPECT_LT(e.end.end_ms, 86'400'000.0);
    // A row a tick, 65535 rows a position: the 24 hours' 8,812,800th tick
    // plays row 31109 of position 134.
    EXPECT_EQ(e.end.position, 134);
    EXPECT_NEAR(e.end.row, 31109, 1);
}

TEST(SongEnd, ASongWithoutPositionsHasNothingToPlay) {
    DtmBuilder b;
    b.addPattern(4);
    b.setOrder({});
    const Ended e = endOf(b.build());
    EXPECT_EQ(e.end.kind, OMBREL_END_NOTHING);
    EXPECT_EQ(e.end.end_ms, 0.0);
    EXPECT_EQ(e.lengthMs, 0.0);
}

} // namespace
