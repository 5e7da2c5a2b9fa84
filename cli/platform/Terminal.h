// SPDX-License-Identifier: MIT
#pragma once

// The terminal of an interactive `ombrel play`: raw keyboard input without
// echo, a hidden cursor, and the terminal's own settings restored on every
// way out: normal exit, the destructor, and the signals that end or stop
// the process. It follows the terminal's size (SIGWINCH) and notes a
// resume after Ctrl-Z, so that the display is drawn whole again, and it
// leaves the terminal alone while the process is a background job.

#include <string>

namespace ombrel::cli {

enum class Key {
    None,
    Space,
    Left,
    Right,
    Next,
    Previous,
    Quit,
    VolumeDown,
    VolumeUp,
    Help,
    Other
};

class Terminal {
public:
    // True when stdin and stdout are terminals and the process is in the
    // terminal's foreground.
    static bool interactive();
    // True when the process is the foreground job of stdout's terminal.
    static bool foreground();

    // Enters raw mode; restores on destruction.
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Waits up to `timeoutMs` for a key (in the background only waits).
    Key readKey(int timeoutMs);
    // The terminal's size (80 x 24 when unknown).
    int columns() const;
    int rows() const;
    // True once after a resize or a resume: the display is to be drawn
    // whole.
    static bool takeRedraw();
    // True once a signal asked the process to end (the terminal is restored).
    static bool interrupted();
    // The signal that asked the process to end, 0 for none.
    static int endingSignal();
    // Without a Terminal: SIGINT, SIGTERM and SIGHUP only set interrupted(),
    // so that playback stops in order.
    static void watchEndingSignals();

    // Parses one key from the bytes of a key press (for escape sequences).
    static Key parseKey(const std::string& bytes);
};

} // namespace ombrel::cli
