// SPDX-License-Identifier: MIT
// The pattern view of `ombrel play`: the rows around the one playing, a
// column per track under its number, instrument and level.

#include "cli/play/PlayerScreen.h"
#include "cli/play/ScreenText.h"

#include <algorithm>

namespace ombrel::cli {

namespace {

// The cell's text in `width` characters: the whole cell (13 with a volume
// column, 10 without), without its volume column (10), the note and
// instrument (6), or the note alone (3).
std::string cellIn(WrittenCell cell, int width) {
    if (width < static_cast<int>(kLongestCellText)) {
        cell.volume = -1;
    }
    return cellText(cell).substr(0, static_cast<size_t>(width));
}

// The widest cell form in which all the tracks fit; the narrowest when
// none does.
int cellWidth(const ScreenState& state, int room, int prefix) {
    const int tracks = static_cast<int>(state.tracks.size());
    for (const int width : {state.volumeColumn ? 13 : 10, 10, 6}) {
        if (prefix + tracks * (width + 1) - 1 <= room) {
            return width;
        }
    }
    return static_cast<int>(kNoteTextLength);
}

std::string trackNumber(const TrackView& track, int number) {
    return std::to_string(number) + (track.soloed ? "S" : track.muted ? "M" : "");
}

// The instrument's name where it fits whole, else its number as a cell
// writes it.
std::string instrumentIn(const TrackView& track, int width) {
    if (track.instrument <= 0) {
        return "";
    }
    if (!track.instrumentName.empty() && textWidth(track.instrumentName) <= width) {
        return track.instrumentName;
    }
    WrittenCell cell;
    cell.instrument = track.instrument;
    return cellText(cell).substr(kNoteTextLength + 1, 2);
}

std::string rowLine(const ScreenState& state, int row, int rowWidth, int width, int shown) {
    std::string number = std::to_string(row);
    number.insert(0, static_cast<size_t>(std::max(rowWidth - static_cast<int>(number.size()), 0)), '0');
    std::string line = (row == state.row ? ">" : " ") + number + " ";
    for (int t = 0; t < shown; ++t) {
        WrittenCell cell; // a track the pattern has not: empty
        cell.volume = state.volumeColumn ? 0 : -1;
        const size_t at = static_cast<size_t>(row) * static_cast<size_t>(state.cellTracks) + static_cast<size_t>(t);
        if (t < state.cellTracks && at < state.cells.size()) {
            cell = state.cells[at];
        }
        line += (t == 0 ? "" : "|") + cellIn(cell, width);
    }
    return line;
}

} // namespace

std::vector<std::string> patternLines(const ScreenState& state, int room, int height, int& shownTracks) {
    const int rows = state.haveRow && state.cellTracks > 0 ? state.rows : 0;
    int rowWidth = 2;
    for (int r = rows - 1; r >= 100; r /= 10) {
        ++rowWidth;
    }
    const int prefix = 1 + rowWidth + 1;
    const int width = cellWidth(state, room, prefix);
    const int tracks = static_cast<int>(state.tracks.size());
    shownTracks = std::clamp((room - prefix + 1) / (width + 1), 0, tracks);
    if (shownTracks == 0 || height < 2) {
        return {};
    }
    std::string numbers = std::string(static_cast<size_t>(prefix), ' ');
    std::string instruments = numbers;
    std::string levels = numbers;
    for (int t = 0; t < shownTracks; ++t) {
        const TrackView& track = state.tracks[static_cast<size_t>(t)];
        const std::string gap = t == 0 ? "" : " ";
        numbers += gap + padTo(trackNumber(track, t + 1), width);
        instruments += gap + padTo(instrumentIn(track, width), width);
        levels += gap + meterText(track.level, width, track.heard ? '|' : '.', ' ');
    }
    std::vector<std::string> head = {numbers, instruments, levels};
    // The rows below the head: the levels and then the instruments give
    // way to keep two rows.
    while (head.size() > 1 && static_cast<int>(head.size()) + 2 > height) {
        head.erase(head.begin() + 1);
    }
    for (std::string& line : head) {
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
    }
    std::vector<std::string> lines = head;
    const int shownRows = height - static_cast<int>(head.size());
    // The row playing in the middle (a little above it for an even count).
    const int first = state.row - (shownRows - 1) / 2;
    for (int r = first; r < first + shownRows; ++r) {
        lines.push_back(r >= 0 && r < rows ? rowLine(state, r, rowWidth, width, shownTracks) : std::string());
    }
    return lines;
}

} // namespace ombrel::cli
