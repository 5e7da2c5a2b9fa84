// SPDX-License-Identifier: MIT
#pragma once

// The signals that ask the tool to end (Ctrl-C, SIGTERM, a closed
// terminal), taken while a guard lives: they only set a flag, which the
// work checks between steps, so that outputs are removed and the terminal
// restored before the tool exits with 128 + the signal's number. A second
// signal of the same kind ends the process at once. While the guard lives,
// a write to a closed pipe fails (EPIPE) instead of ending the process, and
// so does a write past the file size limit (EFBIG).

namespace ombrel::cli::system {

class EndingSignalGuard {
public:
    // `onEnding`, when given, runs in the signal handler itself: it may
    // only do what a signal handler may (restore the terminal's settings).
    explicit EndingSignalGuard(void (*onEnding)() = nullptr);
    ~EndingSignalGuard();
    EndingSignalGuard(const EndingSignalGuard&) = delete;
    EndingSignalGuard& operator=(const EndingSignalGuard&) = delete;

    // The signal that asked the tool to end, 0 for none.
    static int caught();
};

} // namespace ombrel::cli::system
