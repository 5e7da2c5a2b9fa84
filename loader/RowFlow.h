// SPDX-License-Identifier: MIT
#pragma once

#include "loader/NoteCell.h"

#include <cstdint>

namespace ombrel {

// What the cells of a row that move the song (see NoteCell::movesTheSong) do
// to its flow, taken in track order, as the sequencer begins their effects
// on the row's first tick: one cell's, or a whole row's summed up. The
// sequencer plays it (StateMachine::playFlow); a row's summary played at
// once leaves what its cells' effects played one after another leave.
//
// Plain bytes, compared with ==.
struct RowFlow {
    static constexpr uint8_t kJump = 1;      // a position jump (B)
    static constexpr uint8_t kBreak = 2;     // a pattern break (D)
    static constexpr uint8_t kLoopStart = 4; // a pattern loop's start (E60)
    static constexpr uint8_t kDelay = 8;     // a pattern delay (EEx)

    // The speed the last speed cell sets (F00 sets 1), 0: none.
    uint8_t speed = 0;
    // The param of the last tempo cell (F20..FFF), 0: none.
    uint8_t tempo = 0;
    // With kDelay: the count of the last pattern delay, and the speed a
    // speed cell before it set (0: none, the delay counts in the speed the
    // row began with).
    uint8_t delay = 0;
    uint8_t delaySpeed = 0;
    // The count of the first loop back (E6x, x > 0) after the last jump or
    // break (any, where there is none), 0: none. A jump or a break leaves
    // no loop armed; a loop back arms one where none is.
    uint8_t loopCount = 0;
    // With kJump: the position of the last jump (0 for one past the order
    // list's end).
    uint8_t jumpTo = 0;
    // With kBreak: the row of the last break, its two digits read as such.
    uint8_t breakRow = 0;
    uint8_t flags = 0;

    bool operator==(const RowFlow&) const = default;
    bool movesNothing() const { return *this == RowFlow{}; }

    // One cell's effect, of a module of `positions` order positions (a cell
    // that does not move the song moves nothing).
    static RowFlow ofCell(const NoteCell& cell, int32_t positions);
    static RowFlow speedOrTempo(int32_t param);
    static RowFlow jump(int32_t param, int32_t positions);
    static RowFlow patternBreak(int32_t param);
    // E6x: x is `count`; 0 marks the loop's start.
    static RowFlow patternLoop(int32_t count);
    // EEx: x is `count`.
    static RowFlow patternDelay(int32_t count);
    // The cells of a row whose movers (see Pattern::movers) are `movers`.
    static RowFlow ofRow(const NoteCell* cells, uint32_t movers, int32_t positions);

    // This, then `next`: what the two play one after the other.
    RowFlow then(const RowFlow& next) const;
};

} // namespace ombrel
