// SPDX-License-Identifier: MIT
#pragma once

// The terminal of an interactive `ombrel play`. While the process is the
// terminal's foreground job, it holds the terminal: keys raw and without
// echo, the cursor hidden. It gives the terminal back, with its own
// settings, when the process stops (Ctrl-Z), goes to the background, ends,
// or is ended by a signal, and takes it again when the process comes back
// to the foreground (fg), also for a job started in the background. In the
// background it neither reads nor writes the terminal.

#include <string>

namespace ombrel::cli {

class Terminal {
public:
    // True when standard input and output are terminals.
    static bool available();
    // True when the process is the foreground job of standard output's
    // terminal.
    static bool foreground();
    // The width of standard output's terminal; 0 when it is none.
    static int outputColumns();
    // Restores the terminal's settings if this process changed them: safe in
    // a signal handler (the hook of the ending signals' guard).
    static void restoreFromSignal();

    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Keeps up with the foreground; call it often. True while the process
    // holds the terminal; `cameBack` turns true when it has just taken it
    // (again), or after a resize or a resume: the display is then drawn
    // whole.
    bool follow(bool& cameBack);
    // Waits up to `timeoutMs` for input and returns the bytes that arrived
    // (all of them; none in the background).
    std::string read(int timeoutMs);
    // The terminal's size (from the system, else terminfo, else 80 x 24).
    int columns() const;
    int rows() const;
};

} // namespace ombrel::cli
