// SPDX-License-Identifier: MIT
#include "cli/PatternDump.h"

#include "cli/Arguments.h"
#include "cli/platform/Terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ombrel::cli {

namespace {

// The width of a pattern number in the order list, and of what parts two.
constexpr int kOrderEntryWidth = 4;

int digits(int value) {
    int n = 1;
    for (; value >= 10; value /= 10) {
        ++n;
    }
    return n;
}

std::string padded(const std::string& text, int width) {
    const int room = width - static_cast<int>(text.size());
    return room > 0 ? std::string(static_cast<size_t>(room), ' ') + text : text;
}

std::string orderList(const WrittenSong& song, int columns) {
    const int positions = song.positions();
    std::string out = "order list: " + std::to_string(positions) + (positions == 1 ? " position\n" : " positions\n");
    const int indexWidth = digits(std::max(positions - 1, 0));
    const int perLine = std::max(1, (columns - indexWidth - 1) / kOrderEntryWidth);
    for (int from = 0; from < positions; from += perLine) {
        std::string line = padded(std::to_string(from), indexWidth) + ":";
        for (int p = from; p < std::min(positions, from + perLine); ++p) {
            line += padded(std::to_string(song.patternAt(p)), kOrderEntryWidth);
        }
        out += line + "\n";
    }
    return out;
}

// The words on lines no wider than `columns` (a word wider than that on a
// line of its own).
std::string wrapped(const std::vector<std::string>& words, int columns) {
    std::string out;
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > columns) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

// "pattern 3: 64 rows, 8 tracks, at positions 3, 5": on one line where it
// fits, else the positions on lines of their own.
std::string heading(const WrittenSong& song, int pattern, int columns) {
    std::vector<std::string> words;
    for (int p = 0; p < song.positions(); ++p) {
        if (song.patternAt(p) == pattern) {
            words.push_back(std::to_string(p) + ",");
        }
    }
    if (words.empty()) {
        words = {"in", "no", "position"};
    } else {
        words.back().pop_back();
        words.insert(words.begin(), {"at", words.size() == 1 ? "position" : "positions"});
    }
    const int rows = song.rows(pattern);
    const int tracks = song.tracks(pattern);
    const std::string head = "pattern " + std::to_string(pattern) + ": " + std::to_string(rows) +
                             (rows == 1 ? " row, " : " rows, ") + std::to_string(tracks) +
                             (tracks == 1 ? " track" : " tracks");
    const std::string oneLine = head + ", " + wrapped(words, 1 << 30);
    return static_cast<int>(oneLine.size()) <= columns ? oneLine : head + "\n" + wrapped(words, columns);
}

// The rows of tracks [first, first + count) of a pattern, numbered as a
// tracker does (00, 01, ...), under a line of the tracks' numbers.
std::string trackGroup(const WrittenSong& song, int pattern, int first, int count, int rowWidth, int cellWidth) {
    std::string numbers(static_cast<size_t>(rowWidth), ' ');
    for (int t = first; t < first + count; ++t) {
        const std::string label = std::to_string(t + 1);
        numbers += " " + label + std::string(static_cast<size_t>(std::max(cellWidth - static_cast<int>(label.size()), 0)), ' ');
    }
    while (!numbers.empty() && numbers.back() == ' ') {
        numbers.pop_back();
    }
    std::string out = numbers + "\n";
    std::vector<WrittenCell> cells(static_cast<size_t>(count));
    for (int row = 0; row < song.rows(pattern); ++row) {
        for (int t = 0; t < count; ++t) {
            song.cell(pattern, row, first + t, cells[static_cast<size_t>(t)]);
        }
        std::string number = std::to_string(row);
        number.insert(0, static_cast<size_t>(std::max(rowWidth - static_cast<int>(number.size()), 0)), '0');
        out += number + " " + rowText(cells.data(), count) + "\n";
    }
    return out;
}

std::string patternText(const WrittenSong& song, int pattern, int columns) {
    const int tracks = song.tracks(pattern);
    const int rowWidth = std::max(2, digits(song.rows(pattern) - 1));
    const int cellWidth = song.hasVolumeColumn() ? 13 : 10;
    // The row number and a space, then cells of cellWidth each behind a
    // separator but the first.
    const int fit = std::clamp((columns - rowWidth - 1 + 1) / (cellWidth + 1), 1, std::max(tracks, 1));
    // As many groups as need be, of about the same size.
    const int groups = (tracks + fit - 1) / fit;
    const int perGroup = groups > 0 ? (tracks + groups - 1) / groups : 1;
    std::string out = heading(song, pattern, columns) + "\n";
    for (int first = 0; first < tracks; first += perGroup) {
        const int count = std::min(perGroup, tracks - first);
        if (perGroup < tracks) {
            out += count == 1 ? "track " + std::to_string(first + 1)
                              : "tracks " + std::to_string(first + 1) + "-" + std::to_string(first + count);
            out += " of " + std::to_string(tracks) + "\n";
        }
        out += trackGroup(song, pattern, first, count, rowWidth, cellWidth);
    }
    return out;
}

nlohmann::ordered_json cellJson(const WrittenCell& cell, bool volumeColumn) {
    nlohmann::ordered_json j;
    j["note"] = cell.note > 0 ? nlohmann::ordered_json(noteName(cell.note)) : nullptr;
    j["period"] = cell.period > 0 ? nlohmann::ordered_json(cell.period) : nullptr;
    j["instrument"] = cell.instrument > 0 ? nlohmann::ordered_json(cell.instrument) : nullptr;
    if (volumeColumn) {
        j["volume"] = cell.volume > 0 ? nlohmann::ordered_json(cell.volume) : nullptr;
    }
    j["effect"] = cell.effect;
    j["param"] = cell.param;
    return j;
}

} // namespace

std::string patternDump(const WrittenSong& song, int columns) {
    std::string out = orderList(song, columns);
    for (int pattern = 0; pattern < WrittenSong::kPatternNumbers; ++pattern) {
        if (song.rows(pattern) > 0) {
            out += "\n" + patternText(song, pattern, columns);
        }
    }
    return out;
}

void addPatternJson(const WrittenSong& song, nlohmann::ordered_json& entry) {
    nlohmann::ordered_json order = nlohmann::ordered_json::array();
    for (int p = 0; p < song.positions(); ++p) {
        order.push_back(song.patternAt(p));
    }
    nlohmann::ordered_json written;
    written["order"] = std::move(order);
    nlohmann::ordered_json patterns = nlohmann::ordered_json::array();
    for (int pattern = 0; pattern < WrittenSong::kPatternNumbers; ++pattern) {
        if (song.rows(pattern) == 0) {
            continue;
        }
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int row = 0; row < song.rows(pattern); ++row) {
            nlohmann::ordered_json cells = nlohmann::ordered_json::array();
            for (int t = 0; t < song.tracks(pattern); ++t) {
                WrittenCell cell;
                song.cell(pattern, row, t, cell);
                cells.push_back(cellJson(cell, song.hasVolumeColumn()));
            }
            rows.push_back(std::move(cells));
        }
        patterns.push_back({{"pattern", pattern}, {"rows", std::move(rows)}});
    }
    written["patterns"] = std::move(patterns);
    entry["written"] = std::move(written);
}

int outputWidth() {
    long columns = 0;
    const char* fromEnvironment = std::getenv("COLUMNS");
    if (fromEnvironment != nullptr && parseWholeNumber(fromEnvironment, 1, 100000, columns)) {
        return static_cast<int>(columns);
    }
    const int terminal = Terminal::outputColumns();
    return terminal > 0 ? terminal : 80;
}

} // namespace ombrel::cli
