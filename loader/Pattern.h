// SPDX-License-Identifier: MIT
#pragma once

#include "loader/NoteCell.h"

#include <cstdint>
#include <memory>

namespace ombrel {

// One of the module's 128 pattern slots. The cell of row r and track t is
// cells[r * tracks + t]. An unfilled slot has no cells, 0 rows and 0 tracks.
struct Pattern {
    std::unique_ptr<NoteCell[]> cells;
    int32_t rows = 0;
    int32_t tracks = 0;
};

} // namespace ombrel
