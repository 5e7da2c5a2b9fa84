#pragma once

// The one-screen display of `ombrel play`: lines of plain text, redrawn in
// place, and the single line that a run without a terminal prints per file.

#include "cli/play/SongTimeline.h"

#include <string>
#include <vector>

namespace ombrel::cli {

struct ScreenState {
    int fileIndex = 0; // 0-based
    int fileCount = 1;
    std::string path;
    std::string title;
    int timeMs = 0;
    int lengthMs = 0;
    bool paused = false;
    int volume = 255;
    const SongTimeline::Row* row = nullptr;
    int positionCount = 0;
    double left = 0.0;  // PCM peak 0..1
    double right = 0.0; // PCM peak 0..1
    std::vector<double> tracks; // note activity 0..1 per track
};

class PlayerScreen {
public:
    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string formatTime(int ms);
    // The display's lines, none wider than `columns`.
    static std::vector<std::string> render(const ScreenState& state, int columns);
    // The line printed for a file when there is no terminal.
    static std::string summaryLine(const ScreenState& state);

    // Draws the lines over the previous drawing.
    void draw(const std::vector<std::string>& lines);
    // Leaves the last drawing on screen and moves below it.
    void finish();
    // Erases the last drawing, so that a message can take its place.
    void clear();

private:
    int drawnLines_ = 0;
};

} // namespace ombrel::cli
