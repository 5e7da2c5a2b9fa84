// SPDX-License-Identifier: MIT
#pragma once

// Songs whose flow is hard to end, for the length and seek tests and
// benchmarks: flows that first repeat far into a stretch of rows played
// before, and a song that neither ends nor repeats within 24 hours.

#include <cstdint>
#include <vector>

namespace ombrel::test {

// A song whose flow first repeats at row start `rowStarts` of its stretch
// of rows not newly marked, after a lead of `lead` row starts in which no
// state repeats (0: the stretch's first state is the first to come back).
// Speed 5, then 3, tempo 125, 4 tracks with a square wave on the first:
//
// - position 0, one row: a jump to position 1 and a pattern loop armed on
//   it (so that rows played before do not end the song);
// - position 1: a pattern of 256 + L rows (the rows from 256 on are never
//   marked as played), whose last row jumps back to position 0, re-arming
//   the loop, and sets speed 3 (so that the first pass, at speed 5, leads
//   into the loop of the passes at speed 3).
//
// With a lead, the stretch begins at row 255 of the first pass: its L
// unmarked rows at speed 5 lead into the repeating passes of 257 + L row
// starts at speed 3; the flow first repeats at the second pass at speed 3,
// row start 2L + 258 of the stretch. Without one, the speed stays 5 and the
// stretch's first state, row 255, comes back after 257 + L row starts.
struct LongFlowSong {
    std::vector<uint8_t> image;
    int64_t ticks = 0; // the song's ticks (20 ms each)
};
// rowStarts: at least 258 (no lead) or 2 * 0 + 258 (a lead of 1 or more);
// its parity with a lead must be even.
LongFlowSong longFlowSong(int64_t rowStarts, bool withLead);

// 256 positions of one pattern of 65535 rows at speed 1, tempo 255 (102
// rows a second): its rows from 256 on are never marked as played, and no
// two row starts have the same flow state, so the song runs to the 24-hour
// cut. `tracks` tracks, with notes and arpeggios here and there.
std::vector<uint8_t> dayLongSong(int tracks);

} // namespace ombrel::test

namespace ombrel::test {

// The shapes of song whose length is the costliest to work out, each at
// the fastest flow there is (speed 1, tempo 255: rows of one 9.8 ms tick)
// on `tracks` tracks, over rows never marked as played, so that each runs
// to the 24-hour cut (or to its own end just before it):
enum class CostlyFlow {
    // A flow effect in every cell (speed 1, tempo 255, a loop start, a
    // pattern delay of 0, in turn) of 256 positions of a 65535-row pattern.
    MoversEverywhere,
    // Every two rows played twice (a loop start and a loop back on track
    // 0), flow effects in every other cell.
    LoopsEverywhere,
    // A pattern delay of one row on every row (rows of two ticks), flow
    // effects in every other cell.
    DelaysEverywhere,
    // 65535 positions of one 256-row pattern, a flow effect in every cell:
    // positions past the 256 marked.
    LongOrderList,
    // An arpeggio with a note in every cell: every track's arpeggio runs
    // at the end, so every track is worked out in full.
    ArpeggiosToTheEnd,
};
std::vector<uint8_t> costlyFlowSong(CostlyFlow shape, int tracks);

} // namespace ombrel::test
