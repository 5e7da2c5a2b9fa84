// SPDX-License-Identifier: MIT
#include "support/FlowSongs.h"

#include "support/DtmBuilder.h"

#include <stdexcept>

namespace ombrel::test {

namespace {

int squareInstrument(DtmBuilder& b) {
    std::vector<int8_t> square(64);
    for (size_t i = 0; i < square.size(); ++i) {
        square[i] = i < 32 ? 90 : -90;
    }
    InstrumentSpec spec = InstrumentSpec::from8(square);
    spec.name = "square";
    spec.loopLength = 64;
    return b.addInstrument(spec);
}

} // namespace

LongFlowSong longFlowSong(int64_t rowStarts, bool withLead) {
    // No lead: rowStarts = L + 257; a lead: rowStarts = 2L + 258.
    const int64_t unmarked = withLead ? (rowStarts - 258) / 2 : rowStarts - 257;
    if (unmarked < 1 || unmarked > 65535 - 256 || (withLead && rowStarts % 2 != 0)) {
        throw std::invalid_argument("no such long flow song");
    }
    const int rows = 256 + static_cast<int>(unmarked);
    DtmBuilder b;
    b.setName("long flow").setTracks(4).setSpeed(5).setTempo(125);
    const int ins = squareInstrument(b);
    b.addPattern(1);
    b.setCell(0, 0, 0, {.effect = 11, .param = 1});
    b.setCell(0, 0, 1, {.effect = 14, .param = 0x6F});
    b.addPattern(rows);
    for (int row = 0; row < rows; row += 8) {
        b.setCell(1, row, 3, {.period = 428 - (row / 8) % 200, .instrument = ins});
    }
    b.setCell(1, rows - 1, 0, {.effect = 11, .param = 0});
    b.setCell(1, rows - 1, 1, {.effect = 14, .param = 0x6F});
    if (withLead) {
        b.setCell(1, rows - 1, 2, {.effect = 15, .param = 3});
    }
    // Never played: the last row of position 1 does not pass the last
    // position, which would end the song.
    b.addPattern(1);
    b.setOrder({0, 1, 2});
    LongFlowSong song;
    song.image = b.build();
    song.ticks = withLead ? 5 * (256 + unmarked) + 3 * (258 + unmarked) : 5 * (513 + unmarked);
    return song;
}

std::vector<uint8_t> dayLongSong(int tracks) {
    DtmBuilder b;
    b.setName("a day long").setTracks(tracks).setSpeed(1).setTempo(255);
    const int ins = squareInstrument(b);
    constexpr int kRows = 65535;
    b.addPattern(kRows);
    for (int row = 0; row < kRows; row += 16) {
        for (int t = 0; t < tracks; ++t) {
            if ((row / 16 + t) % 4 == 0) {
                b.setCell(0, row, t,
                          {.period = 428 - 4 * t, .instrument = ins, .effect = 0, .param = t % 2 == 0 ? 0x37 : 0});
            }
        }
    }
    b.setOrder(std::vector<int>(256, 0));
    return b.build();
}

namespace {

// The flow effects that leave the flow as it is, in turn by row and track.
CellSpec idleMover(int row, int track) {
    switch ((row + track) % 4) {
    case 0: return {.effect = 15, .param = 1};
    case 1: return {.effect = 15, .param = 255};
    case 2: return {.effect = 14, .param = 0x60};
    default: return {.effect = 14, .param = 0xE0};
    }
}

} // namespace

std::vector<uint8_t> costlyFlowSong(CostlyFlow shape, int tracks) {
    DtmBuilder b;
    b.setName("costly flow").setTracks(tracks).setSpeed(1).setTempo(255);
    const int ins = squareInstrument(b);
    const bool longOrder = shape == CostlyFlow::LongOrderList;
    const int rows = longOrder ? 256 : 65535;
    b.addPattern(rows);
    for (int row = 0; row < rows; ++row) {
        for (int t = 0; t < tracks; ++t) {
            CellSpec cell = idleMover(row, t);
            if (shape == CostlyFlow::LoopsEverywhere && t == 0) {
                cell = {.effect = 14, .param = row % 2 == 0 ? 0x60 : 0x61};
            } else if (shape == CostlyFlow::DelaysEverywhere && t == 0) {
                cell = {.effect = 14, .param = 0xE1};
            } else if (shape == CostlyFlow::ArpeggiosToTheEnd) {
                cell = {.period = 428 - 2 * ((row + t) % 64), .instrument = ins, .effect = 0, .param = 0x37};
            }
            b.setCell(0, row, t, cell);
        }
    }
    b.setOrder(std::vector<int>(longOrder ? 65535 : 256, 0));
    return b.build();
}

} // namespace ombrel::test
