// SPDX-License-Identifier: MIT
#include "cli/play/PlayerScreen.h"

#include "cli/Common.h"
#include "cli/play/ScreenText.h"

#include <algorithm>
#include <cstdio>

namespace ombrel::cli {

namespace {

std::string nameLine(const ScreenState& state, int room) {
    const std::string count = "[" + std::to_string(state.fileIndex + 1) + "/" + std::to_string(state.fileCount) + "]";
    return fitFields("", {{count, 0}, {escapeControls(state.name), 1, " "}}, room);
}

std::string titleLine(const ScreenState& state, int room) {
    return fitWords("  ", state.title.empty() ? "(untitled)" : oneLine(state.title), room);
}

std::string progressLine(const ScreenState& state, int room) {
    const std::string now = PlayerScreen::formatTime(state.timeMs);
    const bool known = state.lengthMs >= 0;
    const std::string total = known ? PlayerScreen::formatTime(state.lengthMs) : "--:--";
    const double fraction = known && state.lengthMs > 0 ? static_cast<double>(state.timeMs) / state.lengthMs : 0.0;
    // The bar takes what the other fields leave, 10 to 50 columns.
    const int others = 2 + 3 + textWidth(now) + 2 + textWidth(total) + (state.paused ? 8 : 0);
    const int barWidth = std::min(50, room - others - 2);
    std::vector<Field> progress = {{state.paused ? "||" : "> ", 0}, {now, 0, " "}, {total, 1, " "}};
    if (barWidth >= 10) {
        progress.insert(progress.begin() + 2, {"[" + meterText(fraction, barWidth, '#', '-') + "]", 3, " "});
    }
    if (state.paused) {
        progress.push_back({"paused", 2});
    }
    return fitFields("  ", progress, room);
}

// Where the song stands and how it is heard; `shownTracks` below the
// song's tracks notes the tracks shown.
std::string statusLine(const ScreenState& state, int room, int shownTracks) {
    char text[64];
    std::vector<Field> status;
    if (state.haveRow) {
        std::snprintf(text, sizeof text, "position %3d/%d", state.order, state.positionCount);
        status.push_back({text, 2});
        std::snprintf(text, sizeof text, "pattern %3d", state.pattern);
        status.push_back({text, 6});
        std::snprintf(text, sizeof text, "row %2d/%d", state.row, state.rows);
        status.push_back({text, 3});
    } else {
        status.push_back({"position -", 6});
    }
    if (state.speed > 0) {
        status.push_back({"speed " + std::to_string(state.speed), 9});
        status.push_back({"tempo " + std::to_string(state.tempo), 8});
    }
    const int tracks = static_cast<int>(state.tracks.size());
    if (shownTracks < tracks) {
        status.push_back({"tracks 1-" + std::to_string(shownTracks) + " of " + std::to_string(tracks), 4});
    }
    status.push_back({state.muted ? "muted" : "volume " + std::to_string(state.volumePercent) + "%", 1});
    if (state.separation != 100) {
        status.push_back({"stereo " + std::to_string(state.separation) + "%", 5});
    }
    if (state.repeat > 0) {
        status.push_back({"repeat " + std::to_string(state.repeat), 7});
    }
    return fitFields("  ", status, room);
}

std::vector<std::string> levelLines(const ScreenState& state, int room) {
    const int levelWidth = std::min(40, room - 6);
    if (levelWidth < 10) {
        return {};
    }
    return {"  L [" + meterText(state.left, levelWidth, '|', ' ') + "]",
            "  R [" + meterText(state.right, levelWidth, '|', ' ') + "]"};
}

// A meter per track, in as few columns as the height allows: its number
// and mark, its level (dots while unheard), its note and instrument. None
// where they do not fit.
std::vector<std::string> trackMeterLines(const ScreenState& state, int room, int height) {
    const int tracks = static_cast<int>(state.tracks.size());
    for (int columns = 1; columns <= 4 && tracks > 0; ++columns) {
        const int cellWidth = (room - 2 - 2 * (columns - 1)) / columns;
        const int meterWidth = std::min(40, cellWidth - 13);
        const int lines = (tracks + columns - 1) / columns;
        if (meterWidth < 4) {
            break;
        }
        if (lines > height) {
            continue;
        }
        std::vector<std::string> out(static_cast<size_t>(lines), "  ");
        for (int t = 0; t < tracks; ++t) {
            const TrackView& track = state.tracks[static_cast<size_t>(t)];
            WrittenCell cell;
            cell.note = track.note;
            cell.instrument = track.instrument;
            char text[96];
            std::snprintf(text, sizeof text, "%2d%c [%s] %s", t + 1, track.soloed ? 'S' : track.muted ? 'M' : ' ',
                          meterText(track.level, meterWidth, track.heard ? '|' : '.', ' ').c_str(),
                          cellText(cell).substr(0, 6).c_str());
            std::string& line = out[static_cast<size_t>(t % lines)];
            line += (t < lines ? "" : "  ") + std::string(text);
        }
        return out;
    }
    return {};
}

// The keys: one line of reminders, or all of them with what they do.
std::vector<std::string> keyLines(const ScreenState& state, int room) {
    if (state.soloPending) {
        return {fitWords("  ", "solo: the track's digit (1-9, 0 for 10; the same again: every track)", room)};
    }
    if (!state.showKeys) {
        return {fitFields("  ", {{"space pause", 2}, {"left/right seek", 4}, {"up/down volume", 5},
                                 {"n/p next/previous", 7}, {"m mute", 8}, {"1-0 s tracks", 6}, {"v view", 3},
                                 {"h keys", 1}, {"q quit", 0}},
                          room)};
    }
    const char* const entries[][2] = {
        {"space", "pause / resume"},
        {"left right", "seek 5 s back / on"},
        {"up down + -", "volume up / down"},
        {"n p", "next / previous song"},
        {"m", "mute / unmute"},
        {"h ?", "hide these keys"},
        {"q Esc", "quit"},
        {"1-9 0", "mute track 1-10 / unmute"},
        {"s, a digit", "solo a track (again: all)"},
        {"[ ]", "previous / next position"},
        {"< >", "stereo separation - / +"},
        {"v", "pattern view / compact"},
    };
    std::vector<std::string> items;
    int widest = 0;
    for (const auto& [keys, meaning] : entries) {
        char text[96];
        std::snprintf(text, sizeof text, "%-12s%s", keys, meaning);
        if (2 + textWidth(text) <= room) {
            items.push_back(text);
            widest = std::max(widest, textWidth(text));
        }
    }
    // Two a line where they fit, each in a column of its own.
    const int column = widest + 2;
    const size_t perLine = room >= 2 + column + widest ? 2 : 1;
    std::vector<std::string> lines;
    for (size_t i = 0; i < items.size(); i += perLine) {
        std::string line = "  " + items[i];
        if (perLine == 2 && i + 1 < items.size()) {
            line = "  " + padTo(items[i], column) + items[i + 1];
        }
        lines.push_back(line);
    }
    return lines;
}

// The compact display: the head, the levels, a meter per track, the keys.
// Where they do not all fit, the track meters give way first, then the
// levels, then the last keys.
std::vector<std::string> compactLines(const ScreenState& state, int room, size_t height) {
    const int tracks = static_cast<int>(state.tracks.size());
    const std::vector<std::string> head = {nameLine(state, room), titleLine(state, room), progressLine(state, room),
                                           statusLine(state, room, tracks)};
    std::vector<std::string> levels = levelLines(state, room);
    std::vector<std::string> keys = keyLines(state, room);
    const size_t fixed = head.size() + levels.size() + keys.size();
    std::vector<std::string> meters =
        fixed < height ? trackMeterLines(state, room, static_cast<int>(height - fixed)) : std::vector<std::string>{};
    auto total = [&] { return head.size() + levels.size() + meters.size() + keys.size(); };
    if (total() > height) {
        levels.clear();
    }
    if (total() > height) {
        keys.resize(height > head.size() ? std::max<size_t>(height - head.size(), 1) : 1);
    }
    std::vector<std::string> lines = head;
    for (const auto* part : {&levels, &meters, &keys}) {
        lines.insert(lines.end(), part->begin(), part->end());
    }
    return lines;
}

// The pattern view: the head, the pattern's rows around the one playing
// under the tracks' numbers, instruments and levels, the keys. Where the
// height is short, the rows give way down to a few, then the title line,
// then the keys' line; the list of all the keys, when asked for, takes the
// place of the rows.
std::vector<std::string> patternViewLines(const ScreenState& state, int room, size_t height) {
    std::vector<std::string> keys = keyLines(state, room);
    const int all = static_cast<int>(height);
    const bool withTitle = state.showKeys || all - 4 - static_cast<int>(keys.size()) >= 5;
    const int headLines = withTitle ? 4 : 3;
    if (all - headLines < 3 + static_cast<int>(keys.size()) && !state.showKeys) {
        keys.clear();
    }
    keys.resize(std::min(keys.size(), static_cast<size_t>(std::max(all - headLines, 1))));
    int shown = 0;
    const std::vector<std::string> body =
        patternLines(state, room, std::max(all - headLines - static_cast<int>(keys.size()), 0), shown);
    std::vector<std::string> lines = {nameLine(state, room)};
    if (withTitle) {
        lines.push_back(titleLine(state, room));
    }
    lines.push_back(progressLine(state, room));
    lines.push_back(statusLine(state, room, body.empty() ? static_cast<int>(state.tracks.size()) : shown));
    lines.insert(lines.end(), body.begin(), body.end());
    lines.insert(lines.end(), keys.begin(), keys.end());
    return lines;
}

} // namespace

std::string PlayerScreen::formatTime(int ms) {
    if (ms < 0) {
        ms = 0;
    }
    // Whole seconds, rounded down: 3725000 ms gives 3725 s and prints as 1:02:05, 65000 ms prints
    // as 1:05.
    const int seconds = ms / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof(text), "%d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof(text), "%d:%02d", seconds / 60, seconds % 60);
    }
    return text;
}

std::vector<std::string> PlayerScreen::render(const ScreenState& state, int columns, int rows) {
    // One column is left free: a line that fills the last column makes some
    // terminals wrap, and the redraw in place would drift.
    const int room = std::max(columns - 1, 1);
    const size_t height = static_cast<size_t>(std::max(rows - 1, 1));
    std::vector<std::string> lines =
        state.view == ScreenView::Compact ? compactLines(state, room, height) : patternViewLines(state, room, height);
    if (lines.size() > height) {
        lines.resize(height);
    }
    return lines;
}

// No width limit applies here, and the path passed in is printed in place of state.name.
std::string PlayerScreen::summaryLine(const ScreenState& state, const std::string& path) {
    const std::string title = state.title.empty() ? "(untitled)" : oneLine(state.title);
    std::string line = "[";
    line.append(std::to_string(state.fileIndex + 1)).append("/").append(std::to_string(state.fileCount));
    line.append("] ").append(escapeControls(path)).append(": ").append(title).append(" (");
    line.append(state.lengthMs >= 0 ? formatTime(state.lengthMs) : std::string("endless")).append(")");
    return line;
}

void PlayerScreen::draw(const std::vector<std::string>& lines) {
    // From the first line that changed: each line written that differs
    // from what is there, each that does not passed over.
    size_t first = 0;
    while (first < lines.size() && first < drawn_.size() && lines[first] == drawn_[first]) {
        ++first;
    }
    if (first == lines.size() && lines.size() == drawn_.size()) {
        return;
    }
    std::string out;
    if (drawn_.size() > first) {
        out += "\r\x1b[" + std::to_string(drawn_.size() - first) + "A";
    }
    for (size_t i = first; i < lines.size(); ++i) {
        if (i < drawn_.size() && lines[i] == drawn_[i]) {
            out += "\n";
        } else {
            out += "\r" + lines[i] + "\x1b[K\n";
        }
    }
    if (lines.size() < drawn_.size()) {
        out += "\x1b[J"; // what is left of a longer drawing
    }
    drawn_ = lines;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void PlayerScreen::drawWhole(const std::vector<std::string>& lines) {
    const std::string home = "\x1b[H\x1b[2J";
    std::fwrite(home.data(), 1, home.size(), stdout);
    drawn_.clear();
    draw(lines);
}

void PlayerScreen::clear() {
    if (!drawn_.empty()) {
        const std::string out = "\r\x1b[" + std::to_string(drawn_.size()) + "A\x1b[J";
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        drawn_.clear();
    }
}

void PlayerScreen::finish() {
    drawn_.clear();
    std::fflush(stdout);
}

} // namespace ombrel::cli
