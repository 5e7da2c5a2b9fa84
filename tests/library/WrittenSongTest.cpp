// SPDX-License-Identifier: MIT
// The song as written through the C API: the order list and the cells read
// back as the builder wrote them, in both cell formats and empty; the
// tracker's notation of notes, cells and rows.

#include "library/CApiSong.h"
#include "ombrel/ombrel.h"
#include "session/Notation.h"
#include "support/DtmBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ombrel::test::CellSpec;
using ombrel::test::DtmBuilder;
using ombrel::test::InstrumentSpec;

using Song = ombrel::test::CApiSong;

ombrel_cell cellAt(const Song& song, int pattern, int row, int track) {
    ombrel_cell cell{-9, -9, -9, -9, -9, -9};
    EXPECT_EQ(ombrel_get_cells(song.handle, pattern, row, track, 1, &cell), OMBREL_OK);
    return cell;
}

bool sameCell(const ombrel_cell& a, const ombrel_cell& b) {
    return a.note == b.note && a.period == b.period && a.instrument == b.instrument && a.volume == b.volume &&
           a.effect == b.effect && a.param == b.param;
}

std::string cellText(const ombrel_cell& cell) {
    char text[OMBREL_CELL_TEXT_SIZE];
    EXPECT_EQ(ombrel_format_cell(&cell, text, sizeof text), OMBREL_OK);
    return text;
}

DtmBuilder withInstruments(int count) {
    DtmBuilder b;
    b.setTracks(3);
    for (int i = 0; i < count; ++i) {
        b.addInstrument(InstrumentSpec::from8({0, 40, 0, -40}));
    }
    return b;
}

TEST(WrittenSong, ClassicCellsReadBackAsWritten) {
    DtmBuilder b = withInstruments(2);
    b.addPattern(4);
    b.addPattern(2);
    b.setOrder({1, 0, 1, 7});
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 0xA, .param = 0x0F});
    b.setCell(0, 1, 2, {.period = 1712, .instrument = 255, .effect = 0, .param = 0x37});
    b.setCell(0, 3, 1, {.period = 0, .instrument = 0, .effect = 0xF, .param = 0x06});
    b.setCell(1, 1, 0, {.period = 415});
    Song song(b.build());
    struct Expected {
        int pattern, row, track;
        ombrel_cell cell;
    };
    const Expected cells[] = {
        {0, 0, 0, {49, 428, 1, -1, 0xA, 0x0F}},
        {0, 1, 2, {25, 1712, 255, -1, 0, 0x37}},
        {0, 3, 1, {0, 0, 0, -1, 0xF, 0x06}},
        {0, 2, 0, {0, 0, 0, -1, 0, 0}}, // never set: all zero bytes
        {1, 1, 0, {50, 415, 0, -1, 0, 0}},
    };
    for (const Expected& e : cells) {
        SCOPED_TRACE("pattern " + std::to_string(e.pattern) + " row " + std::to_string(e.row));
        EXPECT_TRUE(sameCell(cellAt(song, e.pattern, e.row, e.track), e.cell));
    }
    ombrel_info info;
    ASSERT_EQ(ombrel_get_info(song.handle, &info), OMBREL_OK);
    ASSERT_EQ(info.positions, 4);
    const int order[] = {1, 0, 1, 7};
    for (int position = 0; position < 4; ++position) {
        int pattern = -1;
        EXPECT_EQ(ombrel_get_order(song.handle, position, &pattern), OMBREL_OK);
        EXPECT_EQ(pattern, order[position]);
    }
    const int rows[] = {4, 2, 0, 0};
    const int numbers[] = {0, 1, 7, OMBREL_PATTERNS - 1};
    for (int i = 0; i < 4; ++i) {
        int count = -1;
        EXPECT_EQ(ombrel_get_pattern_rows(song.handle, numbers[i], &count), OMBREL_OK);
        EXPECT_EQ(count, rows[i]) << "pattern " << numbers[i];
    }
}

TEST(WrittenSong, CellsOf204ReadBackAsWritten) {
    DtmBuilder b = withInstruments(3);
    b.setFormat204();
    b.addPattern(3);
    b.setCell(0, 0, 0, {.instrument = 3, .effect = 0xC, .param = 0x20, .volume = 0x3F, .octave = 3, .note = 1});
    b.setCell(0, 0, 1, {.instrument = 63, .volume = 1, .octave = 4, .note = 2});
    // Notes 13 to 15 go on into the next octave; octave 0 or note 0 is no
    // note; far above hearing two notes share a period (13), named as the
    // lower.
    b.setCell(0, 1, 0, {.octave = 3, .note = 13});
    b.setCell(0, 1, 1, {.instrument = 2, .volume = 0x10, .octave = 0, .note = 5});
    b.setCell(0, 1, 2, {.octave = 9, .note = 2});
    Song song(b.build());
    const ombrel_cell expected[2][3] = {
        {{37, 856, 3, 0x3F, 0xC, 0x20}, {50, 404, 63, 1, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {{49, 428, 0, 0, 0, 0}, {0, 0, 2, 0x10, 0, 0}, {109, 13, 0, 0, 0, 0}},
    };
    for (int row = 0; row < 2; ++row) {
        ombrel_cell cells[3];
        ASSERT_EQ(ombrel_get_cells(song.handle, 0, row, 0, 3, cells), OMBREL_OK);
        for (int t = 0; t < 3; ++t) {
            EXPECT_TRUE(sameCell(cells[t], expected[row][t])) << "row " << row << " track " << t;
        }
    }
    // The row as a tracker writes it.
    char text[3 * OMBREL_CELL_TEXT_SIZE];
    ASSERT_EQ(ombrel_format_row(song.handle, 0, 0, 0, 3, text, sizeof text), OMBREL_OK);
    EXPECT_STREQ(text, "C-3 03 3F C20|C#4 63 01 ...|... .. .. ...");
    ASSERT_EQ(ombrel_format_row(song.handle, 0, 1, 1, 2, text, sizeof text), OMBREL_OK);
    EXPECT_STREQ(text, "... 02 10 ...|C-9 .. .. ...");
    // A row of n cells fits n * OMBREL_CELL_TEXT_SIZE bytes exactly.
    ASSERT_EQ(ombrel_format_row(song.handle, 0, 0, 0, 1, text, OMBREL_CELL_TEXT_SIZE), OMBREL_OK);
    EXPECT_EQ(std::string(text).size() + 1, size_t(OMBREL_CELL_TEXT_SIZE));
}

TEST(Notation, CellsAsATrackerWritesThem) {
    struct Case {
        ombrel_cell cell;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 0, -1, 0, 0}, "... .. ..."},
        {{0, 0, 0, 0, 0, 0}, "... .. .. ..."},
        {{49, 428, 1, -1, 0xA, 0x0F}, "C-4 01 A0F"},
        {{50, 404, 12, 0x40 - 1, 0xF, 0x06}, "C#4 12 3F F06"},
        {{1, 6848, 99, -1, 0, 0x37}, "C-0 99 037"},
        {{120, 0, 100, 1, 0, 0}, "B-9 A0 01 ..."},
        {{121, 0, 255, -1, 0xE, 0xD3}, "C-A P5 ED3"},
        {{OMBREL_HIGHEST_NOTE, 0, 0, 0x10, 0, 0x01}, "D-G .. 10 001"},
        {{72, 113, 0, -1, 0xF, 0xFF}, "B-5 .. FFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cellText(c.cell), c.text);
    }
    // The note names of an octave.
    const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    for (int semitone = 0; semitone < 12; ++semitone) {
        char text[OMBREL_NOTE_TEXT_SIZE];
        ASSERT_EQ(ombrel_note_name(12 * 4 + semitone + 1, text, sizeof text), OMBREL_OK);
        EXPECT_EQ(std::string(text), std::string(names[semitone]) + "4");
    }
}

TEST(Notation, PeriodsNameTheNearestNote) {
    struct Case {
        int period;
        int note;
    };
    const Case cases[] = {
        {856, 37},  {808, 38}, {428, 49}, {113, 72}, // the table: C-3, C#3, C-4, B-5
        {416, 49},  {415, 50},                       // 428 * 404 lies between 415^2 and 416^2
        {1712, 25}, {907, 36}, {6848, 1}, {4095, 10}, // octaves below the table
        {57, 84},   {56, 84},  {28, 96},  {1, 154},  // and above it
        {0, 0},     {-5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ombrel::noteOfPeriod(c.period), c.note) << c.period;
    }
    // Where the engine plays them, a 2.04 cell's periods name its own notes
    // by the engine's table too.
    for (int octave = 1; octave <= 7; ++octave) {
        for (int note = 1; note <= 12; ++note) {
            const int number = ombrel::noteOf204(octave, note);
            DtmBuilder b;
            b.setTracks(1).setFormat204().addPattern(1);
            b.setCell(0, 0, 0, {.octave = octave, .note = note});
            Song song(b.build());
            const ombrel_cell cell = cellAt(song, 0, 0, 0);
            EXPECT_EQ(cell.note, number);
            EXPECT_EQ(ombrel::noteOfPeriod(cell.period), number) << "octave " << octave << " note " << note;
        }
    }
}

} // namespace
