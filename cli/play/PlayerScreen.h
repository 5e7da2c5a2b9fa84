// SPDX-License-Identifier: MIT
#pragma once

// The one-screen display of `ombrel play`: lines of plain text, redrawn in
// place, fitted to the terminal's width and height, and the single line
// that a run without a terminal prints per file.

#include <string>
#include <vector>

namespace ombrel::cli {

struct ScreenState {
    int fileIndex = 0; // 0-based
    int fileCount = 1;
    std::string name; // the file's base name
    std::string title; // UTF-8
    int timeMs = 0;
    int lengthMs = 0; // < 0: unknown (the song repeats for ever)
    bool paused = false;
    int volumePercent = 100;
    bool muted = false;
    bool haveRow = false;
    int order = 0;
    int positionCount = 0;
    int pattern = 0;
    int row = 0;
    int rows = 0; // rows of the pattern
    int repeat = 0;
    double left = 0.0;  // PCM peak 0..1
    double right = 0.0; // PCM peak 0..1
    std::vector<double> tracks; // note activity 0..1 per track
    bool showKeys = false;
};

class PlayerScreen {
public:
    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string formatTime(int ms);
    // The display's lines, none wider than `columns` - 1 characters and no
    // more than `rows` - 1 of them. A narrow terminal drops whole fields
    // (the least needed first), never a part of a number or a word; a short
    // one drops the track meters first, then the levels, then the keys.
    static std::vector<std::string> render(const ScreenState& state, int columns, int rows = 1000);
    // The line printed for a file when there is no terminal.
    static std::string summaryLine(const ScreenState& state, const std::string& path);

    // Draws the lines over the previous drawing.
    void draw(const std::vector<std::string>& lines);
    // Clears the screen and draws the lines at its top (after a resize or
    // a resume, when what is on the screen is not known).
    void drawWhole(const std::vector<std::string>& lines);
    // Leaves the last drawing on screen and moves below it.
    void finish();
    // Erases the last drawing, so that a message can take its place.
    void clear();

private:
    int drawnLines_ = 0;
};

} // namespace ombrel::cli
