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

// One column is left free: a line that fills the last column makes some
// terminals wrap, and the redraw in place would drift. Characters are
// counted, not bytes, and a UTF-8 character is never cut.
std::string clip(const std::string& line, int columns) {
    const int room = std::max(columns - 1, 1);
    int count = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
            if (count == room) {
                return line.substr(0, i);
            }
            ++count;
        }
    }
    return line;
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
    std::vector<std::string> head;
    char text[512];
    const std::string title = state.title.empty() ? "(untitled)" : oneLine(state.title);
    std::snprintf(text, sizeof(text), "[%d/%d] %s", state.fileIndex + 1, state.fileCount,
                  escapeControls(state.name).c_str());
    head.push_back(text);
    head.push_back("  " + title);

    const std::string now = formatTime(state.timeMs);
    const bool known = state.lengthMs >= 0;
    const std::string total = known ? formatTime(state.lengthMs) : "--:--";
    const int barWidth =
        std::max(10, std::min(50, columns - 24 - static_cast<int>(now.size() + total.size())));
    const double fraction = known && state.lengthMs > 0 ? static_cast<double>(state.timeMs) / state.lengthMs : 0.0;
    head.push_back("  " + std::string(state.paused ? "||" : "> ") + " " + now + " [" + bar(fraction, barWidth) +
                   "] " + total + (state.paused ? "  paused" : ""));

    if (state.haveRow) {
        std::snprintf(text, sizeof(text), "  position %3d/%d  pattern %3d  row %2d/%d", state.order,
                      state.positionCount, state.pattern, state.row, state.rows);
    } else {
        std::snprintf(text, sizeof(text), "  position -");
    }
    std::string status = text;
    std::snprintf(text, sizeof(text), "  volume %d%%", state.volumePercent);
    status += text;
    if (state.repeat > 0) {
        status += "  repeat " + std::to_string(state.repeat);
    }
    head.push_back(status);

    const int levelWidth = std::max(10, std::min(40, columns - 8));
    std::vector<std::string> levels = {"  L [" + meter(state.left, levelWidth) + "]",
                                       "  R [" + meter(state.right, levelWidth) + "]"};

    // Note activity per track, or per pair of tracks when there are many.
    std::vector<std::string> notes;
    const int trackCount = static_cast<int>(state.tracks.size());
    const int group = trackCount > 16 ? 2 : 1;
    std::vector<std::string> cells;
    for (int t = 0; t < trackCount; t += group) {
        double level = state.tracks[static_cast<size_t>(t)];
        if (group == 2 && t + 1 < trackCount) {
            level = std::max(level, state.tracks[static_cast<size_t>(t) + 1]);
        }
        if (group == 2) {
            std::snprintf(text, sizeof(text), "%2d-%-2d[%s]", t + 1, std::min(t + 2, trackCount),
                          meter(level, 8).c_str());
        } else {
            std::snprintf(text, sizeof(text), "%2d [%s]", t + 1, meter(level, 8).c_str());
        }
        cells.push_back(text);
    }
    if (!cells.empty()) {
        notes.push_back(group == 2 ? "  notes (pairs of tracks):" : "  notes per track:");
        const int cellWidth = static_cast<int>(cells[0].size()) + 2;
        const int perLine = std::max(1, std::min(4, (columns - 2) / cellWidth));
        for (size_t i = 0; i < cells.size(); i += static_cast<size_t>(perLine)) {
            std::string line = "  ";
            for (size_t j = i; j < std::min(cells.size(), i + static_cast<size_t>(perLine)); ++j) {
                line += cells[j] + "  ";
            }
            notes.push_back(line);
        }
    }
    std::vector<std::string> keys;
    if (state.showKeys) {
        keys = {"  space  pause / resume        left/right  seek 5 s",
                "  n / p  next / previous song  9 - / 0 +   volume",
                "  h ?    hide these keys       q           quit"};
    } else {
        keys = {"  space pause  left/right seek  n/p next/previous  9/0 volume  h keys  q quit"};
    }

    // Fit the height: the meters give way first, then the levels, then the
    // key lines; what remains is cut.
    const size_t room = static_cast<size_t>(std::max(rows - 1, 1));
    auto total_lines = [&] { return head.size() + levels.size() + notes.size() + keys.size(); };
    if (total_lines() > room) {
        notes.clear();
    }
    if (total_lines() > room) {
        levels.clear();
    }
    if (total_lines() > room && keys.size() > 1) {
        keys.resize(1);
    }
    std::vector<std::string> lines = head;
    lines.insert(lines.end(), levels.begin(), levels.end());
    lines.insert(lines.end(), notes.begin(), notes.end());
    lines.insert(lines.end(), keys.begin(), keys.end());
    if (lines.size() > room) {
        lines.resize(room);
    }
    for (std::string& line : lines) {
        line = clip(line, columns);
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
