// SPDX-License-Identifier: MIT
#include "cli/platform/Terminal.h"

#include "cli/media/Media.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ombrel::cli {

namespace {

// A number of the terminal's terminfo entry, for terminals whose driver
// does not tell their size.
int numberFromTerminfo(const char* name, int fallback) {
    std::string reason;
    const MediaModule* media = loadMedia(reason);
    return media != nullptr ? media->terminfoNumber(name, fallback) : fallback;
}

} // namespace

namespace {

struct termios savedSettings;
std::atomic<bool> rawActive{false};
std::atomic<bool> rawApplied{false};
std::atomic<int> interruptSignal{0};
std::atomic<bool> redrawFlag{false};

constexpr const char kHideCursor[] = "\x1b[?25l";
constexpr const char kShowCursor[] = "\x1b[?25h";

bool inForeground() {
    const pid_t group = tcgetpgrp(STDOUT_FILENO);
    return group != -1 && group == getpgrp();
}

// Async-signal-safe: tcsetattr and write only.
void restoreSettings() {
    if (rawApplied.exchange(false) && inForeground()) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
        ssize_t ignored = write(STDOUT_FILENO, kShowCursor, sizeof(kShowCursor) - 1);
        (void)ignored;
    }
}

void applyRaw() {
    if (!inForeground()) {
        return; // a background job leaves the terminal alone
    }
    struct termios raw = savedSettings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    ssize_t ignored = write(STDOUT_FILENO, kHideCursor, sizeof(kHideCursor) - 1);
    (void)ignored;
    rawApplied = true;
}

void onEndingSignal(int signal) {
    restoreSettings();
    interruptSignal = signal;
    // Let the main loop stop playback and leave; a second signal ends the
    // process at once.
    std::signal(signal, SIG_DFL);
}

void onStopSignal(int) {
    restoreSettings();
    std::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void onContinue(int) {
    if (rawActive.load()) {
        applyRaw();
    }
    redrawFlag = true;
    std::signal(SIGTSTP, onStopSignal);
}

void onResize(int) { redrawFlag = true; }

} // namespace

bool Terminal::foreground() { return inForeground(); }

bool Terminal::interactive() {
    return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0 && inForeground();
}

bool Terminal::interrupted() { return interruptSignal.load() != 0; }
int Terminal::endingSignal() { return interruptSignal.load(); }
void Terminal::watchEndingSignals() {
    std::signal(SIGINT, onEndingSignal);
    std::signal(SIGTERM, onEndingSignal);
    std::signal(SIGHUP, onEndingSignal);
}

bool Terminal::takeRedraw() { return redrawFlag.exchange(false); }

Terminal::Terminal() {
    if (tcgetattr(STDIN_FILENO, &savedSettings) == 0) {
        rawActive = true;
        applyRaw();
    }
    std::signal(SIGINT, onEndingSignal);
    std::signal(SIGTERM, onEndingSignal);
    std::signal(SIGHUP, onEndingSignal);
    std::signal(SIGQUIT, onEndingSignal);
    std::signal(SIGTSTP, onStopSignal);
    std::signal(SIGCONT, onContinue);
    std::signal(SIGWINCH, onResize);
}

Terminal::~Terminal() {
    restoreSettings();
    rawActive = false;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGQUIT, SIG_DFL);
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
    std::signal(SIGWINCH, SIG_DFL);
}

int Terminal::columns() const {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return numberFromTerminfo("cols", 80);
}

int Terminal::rows() const {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
        return size.ws_row;
    }
    return numberFromTerminfo("lines", 24);
}

Key Terminal::parseKey(const std::string& bytes) {
    if (bytes.empty()) {
        return Key::None;
    }
    if (bytes.size() >= 3 && bytes[0] == '\x1b' && (bytes[1] == '[' || bytes[1] == 'O')) {
        switch (bytes[2]) {
        case 'C':
            return Key::Right;
        case 'D':
            return Key::Left;
        default:
            return Key::Other;
        }
    }
    switch (bytes[0]) {
    case ' ':
        return Key::Space;
    case 'n':
    case 'N':
        return Key::Next;
    case 'p':
    case 'P':
        return Key::Previous;
    case 'q':
    case 'Q':
        return Key::Quit;
    case '9':
    case '-':
        return Key::VolumeDown;
    case '0':
    case '+':
    case '=':
        return Key::VolumeUp;
    case 'h':
    case 'H':
    case '?':
        return Key::Help;
    default:
        return Key::Other;
    }
}

Key Terminal::readKey(int timeoutMs) {
    if (!inForeground()) {
        // Reading the terminal from the background would stop the process.
        poll(nullptr, 0, timeoutMs);
        return Key::None;
    }
    if (!rawApplied.load() && rawActive.load()) {
        applyRaw(); // back in the foreground after `bg` and `fg`
        redrawFlag = true;
    }
    struct pollfd fd {};
    fd.fd = STDIN_FILENO;
    fd.events = POLLIN;
    if (poll(&fd, 1, timeoutMs) <= 0 || (fd.revents & POLLIN) == 0) {
        return Key::None;
    }
    char buffer[8];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n <= 0) {
        return Key::None;
    }
    std::string bytes(buffer, static_cast<size_t>(n));
    if (bytes == "\x1b") {
        // The rest of an escape sequence may follow a moment later.
        if (poll(&fd, 1, 20) > 0) {
            const ssize_t more = read(STDIN_FILENO, buffer, sizeof(buffer));
            if (more > 0) {
                bytes.append(buffer, static_cast<size_t>(more));
            }
        }
        if (bytes == "\x1b") {
            return Key::Other; // Escape on its own
        }
    }
    return parseKey(bytes);
}

} // namespace ombrel::cli
