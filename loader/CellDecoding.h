// SPDX-License-Identifier: MIT
#pragma once

#include "loader/NoteCell.h"

#include <cstdint>

namespace ombrel {

// The period of a 2.04 note: 0 unless octave and note are both at least 1;
// otherwise 7159584 / (1.05946309436 ^ (12 * octave + note - 13) * 2091),
// rounded half up. Notes 13 to 15 continue the scale.
int32_t period204(int octave, int note);

// Periods of every 2.04 octave / note pair, indexed by the cell's top byte
// (octave in the high nibble, note in the low nibble).
struct Period204Table {
    Period204Table();
    int32_t period[256];
};

// Classic cell: 12-bit period, instrument from the high nibbles of bytes 0
// and 2, effect from the low nibble of byte 2, param byte 3, no volume.
NoteCell decodeClassicCell(const uint8_t* bytes);
// 2.04 cell: octave, note, volume, instrument, effect, param in one
// big-endian word.
NoteCell decode204Cell(const uint8_t* bytes, const Period204Table& periods);

} // namespace ombrel
