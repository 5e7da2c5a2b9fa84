// SPDX-License-Identifier: MIT
#include "loader/CellDecoding.h"

#include "support/DtmBuilder.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(CellDecoding, ClassicExampleCell) {
    const uint8_t bytes[] = {0x1A, 0x2B, 0x3C, 0x4D};
    const NoteCell cell = decodeClassicCell(bytes);
    EXPECT_EQ(cell.period, 2603);
    EXPECT_EQ(cell.instrument, 19);
    EXPECT_EQ(cell.effect, 12);
    EXPECT_EQ(cell.param, 77);
    EXPECT_EQ(cell.volume, 0);
}

TEST(CellDecoding, Format204ExampleCell) {
    const uint8_t bytes[] = {0x31, 0x0C, 0x5A, 0x33};
    const Period204Table periods;
    const NoteCell cell = decode204Cell(bytes, periods);
    EXPECT_EQ(cell.period, 856);
    EXPECT_EQ(cell.volume, 3);
    EXPECT_EQ(cell.instrument, 5);
    EXPECT_EQ(cell.effect, 10);
    EXPECT_EQ(cell.param, 51);
}

TEST(CellDecoding, Format204Periods) {
    struct Case {
        int octave, note, period;
    };
    const Case cases[] = {
        {1, 1, 3424}, {3, 1, 856}, {3, 3, 763}, {4, 1, 428}, {5, 12, 113},
        {7, 1, 53}, // the quotient is 53.4999999974: just below the half
        {0, 5, 0},  {5, 0, 0},   {0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(period204(c.octave, c.note), c.period) << c.octave << "/" << c.note;
    }
    // Notes 13 to 15 continue the scale.
    EXPECT_EQ(period204(3, 13), period204(4, 1));
    EXPECT_EQ(period204(2, 15), period204(3, 3));
}

TEST(CellDecoding, Format204NoNoteKeepsTheOtherFields) {
    test::CellSpec spec;
    spec.octave = 0;
    spec.note = 7;
    spec.volume = 63;
    spec.instrument = 63;
    spec.effect = 15;
    spec.param = 0xAB;
    const std::vector<uint8_t> bytes = test::DtmBuilder::encode204Cell(spec);
    const NoteCell cell = decode204Cell(bytes.data(), Period204Table());
    EXPECT_EQ(cell.period, 0);
    EXPECT_EQ(cell.volume, 63);
    EXPECT_EQ(cell.instrument, 63);
    EXPECT_EQ(cell.effect, 15);
    EXPECT_EQ(cell.param, 0xAB);
}

TEST(CellDecoding, BuilderEncodingsRoundTrip) {
    test::CellSpec classic;
    classic.period = 0xFFF;
    classic.instrument = 0xA5;
    classic.effect = 0xE;
    classic.param = 0x9C;
    const NoteCell c = decodeClassicCell(test::DtmBuilder::encodeClassicCell(classic).data());
    EXPECT_EQ(c.period, 0xFFF);
    EXPECT_EQ(c.instrument, 0xA5);
    EXPECT_EQ(c.effect, 0xE);
    EXPECT_EQ(c.param, 0x9C);
}

} // namespace
} // namespace ombrel
