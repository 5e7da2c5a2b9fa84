// SPDX-License-Identifier: MIT
#pragma once

#include "loader/NoteCell.h"
#include "loader/RowFlow.h"

#include <cstdint>
#include <memory>

namespace ombrel {

// One of the module's 128 pattern slots. The cell of row r and track t is
// cells[r * tracks + t]. An unfilled slot has no cells, 0 rows and 0 tracks.
struct Pattern {
    std::unique_ptr<NoteCell[]> cells;
    int32_t rows = 0;
    int32_t tracks = 0;
    // Of each row, bit t set: the cell of track t (below 32) moves the song
    // (see NoteCell::movesTheSong). Null for a pattern not made by the
    // loader: its cells say it. The loader keeps the rows of all of a
    // module's patterns in one block of the module's (moverRows).
    const uint32_t* movers = nullptr;
    // Of each row, what its cells that move the song do to its flow (see
    // RowFlow), in a song of the module's order positions; null exactly
    // where movers is. Kept with movers (in rowFlows).
    const RowFlow* flows = nullptr;

    // Works out movers and flows from the cells, into the `rows` entries at
    // `movers` and `flows`, for a module of `positions` order positions.
    void findMovers(uint32_t* moversInto, RowFlow* flowsInto, int32_t positions) {
        const int32_t counted = tracks < 32 ? tracks : 32;
        for (int32_t r = 0; r < rows; ++r) {
            uint32_t mask = 0;
            const NoteCell* row = cells.get() + static_cast<size_t>(r) * static_cast<size_t>(tracks);
            for (int32_t t = 0; t < counted; ++t) {
                mask |= row[t].movesTheSong() << t;
            }
            moversInto[r] = mask;
            flowsInto[r] = mask == 0 ? RowFlow{} : RowFlow::ofRow(row, mask, positions);
        }
        movers = moversInto;
        flows = flowsInto;
    }
};

} // namespace ombrel
