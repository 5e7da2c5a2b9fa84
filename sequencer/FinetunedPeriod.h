// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

// The period of a note under an instrument's finetune (low four bits:
// 0..7 = 0..+7 eighths of a semitone, 8..15 = -8..-1). Periods of the
// ProTracker table come from the table, others from the formula; a period
// of 0 or less gives 1000.
int32_t finetunedPeriod(int32_t period, int32_t finetune);

// The notes of the table: finetune 0's 36 periods, three octaves of twelve
// semitones from the longest (856) to the shortest (113).
inline constexpr int32_t kTableNotes = 36;
// Column 0..kTableNotes - 1 of them.
int32_t tableNotePeriod(int32_t column);

} // namespace ombrel
