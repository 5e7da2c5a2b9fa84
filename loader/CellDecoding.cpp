// SPDX-License-Identifier: MIT
#include "loader/CellDecoding.h"

#include "loader/Rounding.h"

#include <cmath>

namespace ombrel {

int32_t period204(int octave, int note) {
    if (octave < 1 || note < 1) {
        return 0;
    }
    // Octave 1, note 1 gives 0 steps and the period 7159584 / 2091 = 3424.
    const double steps = 12.0 * octave + note - 13.0;
    const double value = 7159584.0 / (std::pow(1.05946309436, steps) * 1045.5 * 2.0);
    return static_cast<int32_t>(roundHalfUp(value));
}

Period204Table::Period204Table() {
    for (int index = 0; index < 256; ++index) {
        period[index] = period204(index >> 4, index & 0x0F);
    }
}

NoteCell decodeClassicCell(const uint8_t* b) {
    NoteCell cell;
    cell.period = ((b[0] & 0x0F) << 8) | b[1];
    // Bytes 0x1A and 0x2F at 0 and 2 give instrument 0x12.
    cell.instrument = (b[0] & 0xF0) | (b[2] >> 4);
    cell.effect = b[2] & 0x0F;
    cell.param = b[3];
    cell.volume = 0;
    return cell;
}

NoteCell decode204Cell(const uint8_t* b, const Period204Table& periods) {
    const uint32_t word = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    NoteCell cell;
    cell.period = periods.period[word >> 24];
    cell.volume = static_cast<int32_t>((word >> 18) & 0x3F);
    // These six bits straddle bytes 1 and 2.
    cell.instrument = static_cast<int32_t>((word >> 12) & 0x3F);
    cell.effect = static_cast<int32_t>((word >> 8) & 0x0F);
    cell.param = static_cast<int32_t>(word & 0xFF);
    return cell;
}

} // namespace ombrel
