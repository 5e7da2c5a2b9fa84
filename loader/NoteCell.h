// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

// One decoded pattern cell.
struct NoteCell {
    int32_t period = 428;   // Amiga period; 0 = no note
    int32_t instrument = 0; // 1-based; 0 = none
    int32_t effect = 0;     // 0..15
    int32_t param = 0;      // 0..255
    int32_t volume = 0;     // volume column 0..63; 0 = none

    bool operator==(const NoteCell&) const = default;
};

} // namespace ombrel
