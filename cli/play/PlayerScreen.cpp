// SPDX-License-Identifier: MIT
#include "cli/play/PlayerScreen.h"

#include "cli/Common.h"

#include <algorithm>
#include <cstdio>

namespace ombrel::cli {

namespace {

std::string bar(double fraction, int width) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * width + 0.5);
    return std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-');
}

std::string meter(double level, int width) {
    level = std::clamp(level, 0.0, 1.0);
    const int filled = static_cast<int>(level * width + 0.5);
    return std::string(static_cast<size_t>(filled), '|') + std::string(static_cast<size_t>(width - filled), ' ');
}

// The characters of a UTF-8 text (a terminal column each).
int width(const std::string& text) {
    int count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// One field of a line, after its gap from the field before; the fields
// with the highest `drop` go first when the line does not fit.
struct Field {
    std::string text;
    int drop = 0;
    const char* gap = "  ";
};

// The fields that fit in `room` columns after the indent: the least needed
// are dropped whole until the rest fits.
std::string fit(const std::string& indent, std::vector<Field> fields, int room) {
    while (true) {
        std::string line = indent;
        for (size_t i = 0; i < fields.size(); ++i) {
            line += (i == 0 ? "" : fields[i].gap) + fields[i].text;
        }
        if (width(line) <= room || fields.empty()) {
            return width(line) <= room ? line : std::string();
        }
        const auto least = std::max_element(fields.begin(), fields.end(),
                                            [](const Field& a, const Field& b) { return a.drop < b.drop; });
        fields.erase(least);
    }
}

// The words of a text that fit, whole, with "..." where some are left out.
std::string fitWords(const std::string& indent, const std::string& text, int room) {
    if (width(indent + text) <= room) {
        return indent + text;
    }
    std::string line = indent;
    for (size_t from = 0; from < text.size();) {
        const size_t space = std::min(text.find(' ', from), text.size());
        const std::string word = text.substr(from, space - from);
        if (width(line + word + "...") > room) {
            break;
        }
        line += word + " ";
        from = space + 1;
    }
    while (!line.empty() && line.back() == ' ' && line.size() > indent.size()) {
        line.pop_back();
    }
    return line.size() > indent.size() ? line + "..." : std::string();
}

std::vector<std::string> headLines(const ScreenState& state, int room) {
    std::vector<std::string> head;
    const std::string count = "[" + std::to_string(state.fileIndex + 1) + "/" + std::to_string(state.fileCount) + "]";
    head.push_back(fit("", {{count, 0}, {escapeControls(state.name), 1, " "}}, room));
    head.push_back(fitWords("  ", state.title.empty() ? "(untitled)" : oneLine(state.title), room));

    const std::string now = PlayerScreen::formatTime(state.timeMs);
    const bool known = state.lengthMs >= 0;
    const std::string total = known ? PlayerScreen::formatTime(state.lengthMs) : "--:--";
    const double fraction = known && state.lengthMs > 0 ? static_cast<double>(state.timeMs) / state.lengthMs : 0.0;
    // The bar takes what the other fields leave, 10 to 50 columns.
    const int others = 2 + 3 + width(now) + 2 + width(total) + (state.paused ? 8 : 0);
    const int barWidth = std::min(50, room - others - 2);
    std::vector<Field> progress = {{state.paused ? "||" : "> ", 0}, {now, 0, " "}, {total, 1, " "}};
    if (barWidth >= 10) {
        progress.insert(progress.begin() + 2, {"[" + bar(fraction, barWidth) + "]", 3, " "});
    }
    if (state.paused) {
        progress.push_back({"paused", 2});
    }
    head.push_back(fit("  ", progress, room));

    char text[64];
    std::vector<Field> status;
    if (state.haveRow) {
        std::snprintf(text, sizeof text, "position %3d/%d", state.order, state.positionCount);
        status.push_back({text, 2});
        std::snprintf(text, sizeof text, "pattern %3d", state.pattern);
        status.push_back({text, 4});
        std::snprintf(text, sizeof text, "row %2d/%d", state.row, state.rows);
        status.push_back({text, 3});
    } else {
        status.push_back({"position -", 4});
    }
    status.push_back({state.muted ? "muted" : "volume " + std::to_string(state.volumePercent) + "%", 1});
    if (state.repeat > 0) {
        status.push_back({"repeat " + std::to_string(state.repeat), 5});
    }
    head.push_back(fit("  ", status, room));
    return head;
}

std::vector<std::string> levelLines(const ScreenState& state, int room) {
    const int levelWidth = std::min(40, room - 6);
    if (levelWidth < 10) {
        return {};
    }
    return {"  L [" + meter(state.left, levelWidth) + "]", "  R [" + meter(state.right, levelWidth) + "]"};
}

// Note activity per track, or per pair of tracks when there are many.
std::vector<std::string> noteLines(const ScreenState& state, int room) {
    std::vector<std::string> notes;
    const int trackCount = static_cast<int>(state.tracks.size());
    const int group = trackCount > 16 ? 2 : 1;
    std::vector<std::string> cells;
    char text[64];
    for (int t = 0; t < trackCount; t += group) {
        double level = state.tracks[static_cast<size_t>(t)];
        if (group == 2 && t + 1 < trackCount) {
            level = std::max(level, state.tracks[static_cast<size_t>(t) + 1]);
        }
        if (group == 2) {
            std::snprintf(text, sizeof text, "%2d-%-2d[%s]", t + 1, std::min(t + 2, trackCount), meter(level, 8).c_str());
        } else {
            std::snprintf(text, sizeof text, "%2d [%s]", t + 1, meter(level, 8).c_str());
        }
        cells.push_back(text);
    }
    const std::string heading = group == 2 ? "  notes (pairs of tracks):" : "  notes per track:";
    const int cellWidth = cells.empty() ? 0 : width(cells[0]) + 2;
    if (cells.empty() || cellWidth > room || width(heading) > room) {
        return notes;
    }
    notes.push_back(heading);
    const int perLine = std::max(1, std::min(4, (room - 2 + 2) / cellWidth));
    for (size_t i = 0; i < cells.size(); i += static_cast<size_t>(perLine)) {
        std::string line = "  ";
        for (size_t j = i; j < std::min(cells.size(), i + static_cast<size_t>(perLine)); ++j) {
            line += (j == i ? "" : "  ") + cells[j];
        }
        notes.push_back(line);
    }
    return notes;
}

// The keys: one line of reminders, or all of them with what they do.
std::vector<std::string> keyLines(const ScreenState& state, int room) {
    if (!state.showKeys) {
        return {fit("  ", {{"space pause", 2}, {"left/right seek", 3}, {"up/down volume", 4}, {"n/p next/previous", 5},
                           {"m mute", 6}, {"h keys", 1}, {"q quit", 0}},
                    room)};
    }
    const char* const entries[][2] = {
        {"space", "pause / resume"}, {"left right", "seek 5 s back / on"}, {"up down + -", "volume up / down"},
        {"n p", "next / previous song"}, {"m", "mute / unmute"}, {"h ?", "hide these keys"}, {"q Esc", "quit"},
    };
    constexpr int kEntryWidth = 34;
    std::vector<std::string> items;
    for (const auto& [keys, meaning] : entries) {
        char text[64];
        std::snprintf(text, sizeof text, "%-12s%s", keys, meaning);
        if (2 + width(text) <= room) {
            items.push_back(text);
        }
    }
    const size_t perLine = room >= 2 + 2 * kEntryWidth ? 2 : 1;
    std::vector<std::string> lines;
    for (size_t i = 0; i < items.size(); i += perLine) {
        std::string line = "  " + items[i];
        if (perLine == 2 && i + 1 < items.size()) {
            line += std::string(static_cast<size_t>(kEntryWidth - width(items[i])), ' ') + items[i + 1];
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

std::string PlayerScreen::formatTime(int ms) {
    if (ms < 0) {
        ms = 0;
    }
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
    const std::vector<std::string> head = headLines(state, room);
    std::vector<std::string> levels = levelLines(state, room);
    std::vector<std::string> notes = noteLines(state, room);
    std::vector<std::string> keys = keyLines(state, room);

    // Fit the height: the meters give way first, then the levels, then the
    // key lines; what remains is cut.
    const size_t height = static_cast<size_t>(std::max(rows - 1, 1));
    auto total = [&] { return head.size() + levels.size() + notes.size() + keys.size(); };
    if (total() > height) {
        notes.clear();
    }
    if (total() > height) {
        levels.clear();
    }
    if (total() > height && keys.size() > 1) {
        keys.resize(1);
    }
    std::vector<std::string> lines = head;
    lines.insert(lines.end(), levels.begin(), levels.end());
    lines.insert(lines.end(), notes.begin(), notes.end());
    lines.insert(lines.end(), keys.begin(), keys.end());
    if (lines.size() > height) {
        lines.resize(height);
    }
    return lines;
}

std::string PlayerScreen::summaryLine(const ScreenState& state, const std::string& path) {
    const std::string title = state.title.empty() ? "(untitled)" : oneLine(state.title);
    std::string line = "[";
    line.append(std::to_string(state.fileIndex + 1)).append("/").append(std::to_string(state.fileCount));
    line.append("] ").append(escapeControls(path)).append(": ").append(title).append(" (");
    line.append(state.lengthMs >= 0 ? formatTime(state.lengthMs) : std::string("endless")).append(")");
    return line;
}

void PlayerScreen::draw(const std::vector<std::string>& lines) {
    std::string out;
    if (drawnLines_ > 0) {
        out += "\r\x1b[" + std::to_string(drawnLines_) + "A";
    }
    for (const std::string& line : lines) {
        out += "\r" + line + "\x1b[K\n";
    }
    out += "\x1b[J"; // anything left of a longer previous drawing
    drawnLines_ = static_cast<int>(lines.size());
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void PlayerScreen::drawWhole(const std::vector<std::string>& lines) {
    const std::string home = "\x1b[H\x1b[2J";
    std::fwrite(home.data(), 1, home.size(), stdout);
    drawnLines_ = 0;
    draw(lines);
}

void PlayerScreen::clear() {
    if (drawnLines_ > 0) {
        const std::string out = "\r\x1b[" + std::to_string(drawnLines_) + "A\x1b[J";
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        drawnLines_ = 0;
    }
}

void PlayerScreen::finish() {
    drawnLines_ = 0;
    std::fflush(stdout);
}

} // namespace ombrel::cli
