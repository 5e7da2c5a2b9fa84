// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace ombrel {

// A cell as the song writes it, every field that is empty marked so.
struct WrittenCell {
    // The note (see noteName): 0 for none.
    int32_t note = 0;
    // The period the engine plays the note at: 0 for none.
    int32_t period = 0;
    // 1-based, as the song's details number instruments: 0 for none.
    int32_t instrument = 0;
    // The volume column, 1..63: 0 when empty, -1 where the cells have none
    // (the classic cells).
    int32_t volume = -1;
    // 0..15 and 0..255; effect 0 with parameter 0 is no effect.
    int32_t effect = 0;
    int32_t param = 0;

    bool operator==(const WrittenCell&) const = default;
};

// Notes are numbered 12 * octave + semitone + 1 (semitone 0 for C to 11 for
// B), as a 2.04 cell's octave and note give them: octave 1 note 1 (C-1,
// period 3424) is 13, octave 4 note 1 (C-4, 428) is 49, and its notes 13 to
// 15 go on into the next octave. 0 is no note.
inline constexpr int32_t kLowestNote = 1;             // C-0
inline constexpr int32_t kHighestNote = 12 * 15 + 15; // octave 15's note 15: D-16

// The note of a 2.04 cell's octave and note (0 unless both are at least 1).
int32_t noteOf204(int32_t octave, int32_t note);
// The note of a 2.04 cell from the period it decodes to: the note whose
// period it is, the lowest of them where several share one (every note up to
// octave 9 note 1, period 13, has a period of its own; the engine plays any
// period below 40 as 40). 0 for a period of 0 or less; a period of none of
// them names the nearest note (noteOfPeriod).
int32_t noteOf204Period(int32_t period);
// The note of a period: the nearest in pitch of the engine's table of
// periods (856 for C-3 down to 113 for B-5) and its octaves beyond it
// (twice a period an octave lower, half an octave higher), a period halfway
// between two going to the lower note; 0 for a period of 0 or less.
int32_t noteOfPeriod(int32_t period);

// The tracker's notation. A note is three characters: its name and "-" or
// "#" ("C-", "C#", "D-", ... "B-") and its octave (0 to 9, then A to G for
// 10 to 16); "..." for none. A cell is the note, the instrument (two
// decimal digits, 01 to 99, then A0 to P5 for 100 to 255: the tens as a
// letter from A for 10; ".." for none), the volume column where the cells
// have one (two hex digits, 01 to 3F; ".." when empty) and the effect (one
// hex digit and two of parameter; "..." for effect 0 with parameter 00),
// one space apart: "C-4 01 A0F" (classic cells), "C#3 12 40 F06" (2.04).
// A row is its cells one after the other, each after the first behind a
// "|".
inline constexpr size_t kNoteTextLength = 3;
inline constexpr size_t kLongestCellText = 13;

// Whether the cell's fields lie in their ranges (those the notation
// writes).
bool cellInRange(const WrittenCell& cell);
// For a note of kLowestNote..kHighestNote, or 0.
std::string noteName(int32_t note);
// For a cell in range.
std::string cellText(const WrittenCell& cell);
// The cells of a row: `count` of them.
std::string rowText(const WrittenCell* cells, int32_t count);

} // namespace ombrel
