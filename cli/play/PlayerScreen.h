// SPDX-License-Identifier: MIT
#pragma once

// The one-screen display of `ombrel play`: lines of plain text, redrawn in
// place (only the lines that changed), fitted to the terminal's width and
// height, and the single line that a run without a terminal prints per
// file. Two views of the same state: the pattern view (the rows around the
// one playing, a column per track with its instrument and level) and the
// compact display (the time, the levels and a meter per track).

#include "session/Notation.h"

#include <string>
#include <vector>

namespace ombrel::cli {

// What one track plays, as heard.
struct TrackView {
    int note = 0;       // see Notation; 0 for none
    int instrument = 0; // 1-based; 0 for none
    std::string instrumentName;
    double level = 0.0; // the peak of the track's own sound, 0..1
    bool muted = false;
    bool soloed = false;
    bool heard = true; // not muted, and soloed where any track is
};

enum class ScreenView { Pattern, Compact };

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
    int speed = 0; // 0: not known yet
    int tempo = 0;
    int separation = 100; // per cent
    double left = 0.0;  // PCM peak 0..1
    double right = 0.0; // PCM peak 0..1
    std::vector<TrackView> tracks;
    // The pattern playing: its cells row by row, `cellTracks` a row.
    std::vector<WrittenCell> cells;
    int cellTracks = 0;
    bool volumeColumn = false;
    ScreenView view = ScreenView::Pattern;
    bool showKeys = false;
    // An s was pressed: the next digit names the track to solo.
    bool soloPending = false;
};

class PlayerScreen {
public:
    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string formatTime(int ms);
    // The display's lines in the state's view, none wider than `columns` -
    // 1 characters and no more than `rows` - 1 of them. A narrow terminal
    // drops whole fields (the least needed first), never a part of a number
    // or a word; a short one gives up the least needed lines first.
    static std::vector<std::string> render(const ScreenState& state, int columns, int rows = 1000);
    // The line printed for a file when there is no terminal.
    static std::string summaryLine(const ScreenState& state, const std::string& path);

    // Draws the lines over the previous drawing, writing only those that
    // changed.
    void draw(const std::vector<std::string>& lines);
    // Clears the screen and draws the lines at its top (after a resize or
    // a resume, when what is on the screen is not known).
    void drawWhole(const std::vector<std::string>& lines);
    // Leaves the last drawing on screen and moves below it.
    void finish();
    // Erases the last drawing, so that a message can take its place.
    void clear();

private:
    // What is on the screen, the cursor on the line below it.
    std::vector<std::string> drawn_;
};

// The lines of the pattern view's body: a line of track numbers (with a
// mark for a muted or soloed track), of the instruments playing and of the
// tracks' levels, then the rows around the one playing, that row marked.
// At most `height` lines (the instruments' line goes first, then the
// levels', down to the numbers and one row); none wider than `room`. The
// tracks that fit are shown; `shownTracks` receives how many.
std::vector<std::string> patternLines(const ScreenState& state, int room, int height, int& shownTracks);

} // namespace ombrel::cli
