#include "cli/play/PlayerScreen.h"

#include <algorithm>
#include <cstdio>

namespace ombrel::cli {

namespace {

std::string bar(double fraction, int width) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * width + 0.5);
    return std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(width - filled), '-');
}

std::string meter(double level, int width) {
    level = std::clamp(level, 0.0, 1.0);
    const int filled = static_cast<int>(level * width + 0.5);
    return std::string(static_cast<size_t>(filled), '|') +
           std::string(static_cast<size_t>(width - filled), ' ');
}

// One column is left free: a line that fills the last column makes some
// terminals wrap, and the redraw in place would drift.
std::string clip(std::string line, int columns) {
    if (columns > 1 && static_cast<int>(line.size()) >= columns) {
        line.resize(static_cast<size_t>(columns - 1));
    }
    return line;
}

std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += (u < 32 || u == 127) ? ' ' : c;
    }
    return out;
}

} // namespace

std::string PlayerScreen::formatTime(int ms) {
    if (ms < 0) {
        ms = 0;
    }
    const int seconds = ms / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof(text), "%d:%02d:%02d", seconds / 3600, (seconds / 60) % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof(text), "%d:%02d", seconds / 60, seconds % 60);
    }
    return text;
}

std::vector<std::string> PlayerScreen::render(const ScreenState& state, int columns) {
    std::vector<std::string> lines;
    char text[512];
    const std::string title = state.title.empty() ? "(untitled)" : printable(state.title);
    std::snprintf(text, sizeof(text), "[%d/%d] %s", state.fileIndex + 1, state.fileCount,
                  printable(state.path).c_str());
    lines.push_back(text);
    lines.push_back("  " + title);

    const std::string now = formatTime(state.timeMs);
    const std::string total = formatTime(state.lengthMs);
    const int barWidth = std::max(10, std::min(50, columns - 24 - static_cast<int>(now.size() +
                                                                                  total.size())));
    const double fraction =
        state.lengthMs > 0 ? static_cast<double>(state.timeMs) / state.lengthMs : 0.0;
    lines.push_back("  " + std::string(state.paused ? "||" : "> ") + " " + now + " [" +
                    bar(fraction, barWidth) + "] " + total +
                    (state.paused ? "  paused" : ""));

    if (state.row != nullptr) {
        std::snprintf(text, sizeof(text), "  position %3d/%d  pattern %3d  row %2d/%d",
                      state.row->position, state.positionCount, state.row->pattern,
                      state.row->row, state.row->rows);
        lines.push_back(text);
    } else {
        lines.push_back("  position -");
    }
    std::snprintf(text, sizeof(text), "  volume %d", state.volume);
    lines.back() += text;

    const int levelWidth = std::max(10, std::min(40, columns - 8));
    lines.push_back("  L [" + meter(state.left, levelWidth) + "]");
    lines.push_back("  R [" + meter(state.right, levelWidth) + "]");

    // Note activity per track, or per pair of tracks when there are many.
    const int trackCount = static_cast<int>(state.tracks.size());
    const int group = trackCount > 16 ? 2 : 1;
    std::vector<std::string> cells;
    for (int t = 0; t < trackCount; t += group) {
        double level = state.tracks[t];
        if (group == 2 && t + 1 < trackCount) {
            level = std::max(level, state.tracks[t + 1]);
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
        lines.push_back(group == 2 ? "  notes (pairs of tracks):" : "  notes per track:");
        const int cellWidth = static_cast<int>(cells[0].size()) + 2;
        const int perLine = std::max(1, std::min(4, (columns - 2) / cellWidth));
        for (size_t i = 0; i < cells.size(); i += static_cast<size_t>(perLine)) {
            std::string line = "  ";
            for (size_t j = i; j < std::min(cells.size(), i + perLine); ++j) {
                line += cells[j] + "  ";
            }
            lines.push_back(line);
        }
    }
    lines.push_back("  space pause  left/right seek 5 s  n next  p previous  q quit");
    for (std::string& line : lines) {
        line = clip(line, columns);
    }
    return lines;
}

std::string PlayerScreen::summaryLine(const ScreenState& state) {
    char text[512];
    const std::string title = state.title.empty() ? "(untitled)" : printable(state.title);
    std::snprintf(text, sizeof(text), "[%d/%d] %s: %s (%s)", state.fileIndex + 1,
                  state.fileCount, printable(state.path).c_str(), title.c_str(),
                  formatTime(state.lengthMs).c_str());
    return text;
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
