// SPDX-License-Identifier: MIT
#pragma once

#include "session/Notation.h"

#include <cstdint>

namespace ombrel {

class DigitalTrackerModule;

// The song as its module writes it: the order list (the pattern at each
// position) and every pattern's cells. A view of a module, valid while the
// module is.
class WrittenSong {
public:
    // The pattern numbers an order list can name: 0..255. Those beyond the
    // module's 128 slots, and slots the file never filled, have no rows.
    static constexpr int32_t kPatternNumbers = 256;

    explicit WrittenSong(const DigitalTrackerModule* module) : module_(module) {}

    int32_t positions() const;
    // The pattern at an order position (0..positions() - 1), or -1.
    int32_t patternAt(int32_t position) const;
    // The rows and tracks of a pattern (0..kPatternNumbers - 1): 0 for one
    // without cells or beyond the numbers.
    int32_t rows(int32_t pattern) const;
    int32_t tracks(int32_t pattern) const;
    // Whether the cells have a volume column (2.04 cells).
    bool hasVolumeColumn() const;
    // The cell of a row and track of a pattern; false (the cell left as it
    // was) outside the pattern's rows and tracks.
    bool cell(int32_t pattern, int32_t row, int32_t track, WrittenCell& out) const;

private:
    const DigitalTrackerModule* module_;
};

} // namespace ombrel
