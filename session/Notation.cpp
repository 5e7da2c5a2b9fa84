// SPDX-License-Identifier: MIT
#include "session/Notation.h"

#include "loader/CellDecoding.h"
#include "sequencer/FinetunedPeriod.h"

#include <array>

namespace ombrel {

namespace {

// The table's first note, C-3.
constexpr int32_t kTableFirstNote = 12 * 3 + 1;
constexpr int32_t kTableLastNote = kTableFirstNote + kTableNotes - 1;

// The period of a note: the table's, an octave lower twice as long, an
// octave higher half as long (exact in a double).
double periodOfNote(int32_t note) {
    int32_t column = note - kTableFirstNote;
    double scale = 1.0;
    while (column < 0) {
        column += 12;
        scale *= 2.0;
    }
    while (column >= kTableNotes) {
        column -= 12;
        scale *= 0.5;
    }
    return tableNotePeriod(column) * scale;
}

// The first note from `lowest` on whose period is at or below `period`
// (the highest note where none is): the periods fall as the notes rise.
template <class Period, class PeriodOf>
int32_t firstNoteAtOrBelow(int32_t lowest, Period period, PeriodOf periodOf) {
    int32_t low = lowest;
    int32_t high = kHighestNote;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (periodOf(middle) <= period) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

constexpr std::array<const char*, 12> kNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                "F#", "G-", "G#", "A-", "A#", "B-"};

char hexDigit(int32_t value) { return "0123456789ABCDEF"[value & 15]; }

void putInstrument(std::string& out, int32_t instrument) {
    if (instrument == 0) {
        out += "..";
        return;
    }
    const int32_t tens = instrument / 10;
    out += tens < 10 ? static_cast<char>('0' + tens) : static_cast<char>('A' + tens - 10);
    out += static_cast<char>('0' + instrument % 10);
}

} // namespace

static_assert(kTableLastNote == 12 * 5 + 12, "the table ends with B-5");

int32_t noteOf204(int32_t octave, int32_t note) {
    return octave >= 1 && note >= 1 ? 12 * octave + note : 0;
}

int32_t noteOf204Period(int32_t period) {
    if (period <= 0) {
        return 0;
    }
    // From C-1, octave 1 note 1, the first of the 2.04 notes.
    auto periodOf = [](int32_t note) { return period204((note - 1) / 12, (note - 1) % 12 + 1); };
    const int32_t note = firstNoteAtOrBelow(noteOf204(1, 1), period, periodOf);
    return periodOf(note) == period ? note : noteOfPeriod(period);
}

int32_t noteOfPeriod(int32_t period) {
    if (period <= 0) {
        return 0;
    }
    // The first note at or below the period, or the note before it where
    // that is nearer in pitch (the lower one at the geometric middle).
    const double p = period;
    const int32_t note = firstNoteAtOrBelow(kLowestNote, p, periodOfNote);
    if (note > kLowestNote && p * p >= periodOfNote(note - 1) * periodOfNote(note)) {
        return note - 1;
    }
    return note;
}

bool cellInRange(const WrittenCell& c) {
    return (c.note == 0 || (c.note >= kLowestNote && c.note <= kHighestNote)) && c.instrument >= 0 &&
           c.instrument <= 255 && c.volume >= -1 && c.volume <= 63 && c.effect >= 0 && c.effect <= 15 &&
           c.param >= 0 && c.param <= 255;
}

std::string noteName(int32_t note) {
    if (note < kLowestNote || note > kHighestNote) {
        return "...";
    }
    const int32_t octave = (note - 1) / 12;
    std::string name = kNames[static_cast<size_t>((note - 1) % 12)];
    name += octave < 10 ? static_cast<char>('0' + octave) : static_cast<char>('A' + octave - 10);
    return name;
}

std::string cellText(const WrittenCell& cell) {
    std::string out = noteName(cell.note);
    out += ' ';
    putInstrument(out, cell.instrument);
    if (cell.volume >= 0) {
        out += ' ';
        if (cell.volume == 0) {
            out += "..";
        } else {
            out += hexDigit(cell.volume >> 4);
            out += hexDigit(cell.volume);
        }
    }
    out += ' ';
    if (cell.effect == 0 && cell.param == 0) {
        out += "...";
    } else {
        out += hexDigit(cell.effect);
        out += hexDigit(cell.param >> 4);
        out += hexDigit(cell.param);
    }
    return out;
}

std::string rowText(const WrittenCell* cells, int32_t count) {
    std::string out;
    for (int32_t t = 0; t < count; ++t) {
        if (t > 0) {
            out += '|';
        }
        out += cellText(cells[t]);
    }
    return out;
}

} // namespace ombrel
