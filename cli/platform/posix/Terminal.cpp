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

struct termios savedSettings;
std::atomic<bool> haveSettings{false}; // savedSettings holds the user's settings
std::atomic<bool> held{false};         // raw mode is applied by us now
std::atomic<bool> redrawFlag{false};
struct sigaction savedStop, savedContinue, savedResize;

constexpr const char kHideCursor[] = "\x1b[?25l";
constexpr const char kShowCursor[] = "\x1b[?25h";

bool inForeground() {
    const pid_t group = tcgetpgrp(STDOUT_FILENO);
    return group != -1 && group == getpgrp();
}

void writeText(const char* text, size_t size) {
    ssize_t ignored = write(STDOUT_FILENO, text, size);
    (void)ignored;
}

// Async-signal-safe: tcsetattr and write only.
void giveBack() {
    if (held.exchange(false) && inForeground()) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
        writeText(kShowCursor, sizeof kShowCursor - 1);
    }
}

void take() {
    struct termios raw = savedSettings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    writeText(kHideCursor, sizeof kHideCursor - 1);
    held = true;
}

void onStop(int) {
    giveBack();
    // Stop as the default would; SIGCONT brings us back.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &fallback, nullptr);
    raise(SIGTSTP);
}

void onStopInstall();

void onContinue(int) {
    // The terminal may have been set by the shell meanwhile: taken again
    // when the main loop finds us in the foreground.
    held = false;
    redrawFlag = true;
    onStopInstall();
}

void onResize(int) { redrawFlag = true; }

void onStopInstall() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

int numberFromTerminfo(const char* name, int fallback) {
    std::string reason;
    const MediaModule* media = loadMedia(reason);
    return media != nullptr ? media->terminfoNumber(name, fallback) : fallback;
}

} // namespace

bool Terminal::available() { return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0; }

bool Terminal::foreground() { return inForeground(); }

void Terminal::restoreFromSignal() { giveBack(); }

Terminal::Terminal() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStop;
    sigaction(SIGTSTP, &action, &savedStop);
    action.sa_handler = onContinue;
    sigaction(SIGCONT, &action, &savedContinue);
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, &savedResize);
}

Terminal::~Terminal() {
    giveBack();
    haveSettings = false;
    sigaction(SIGTSTP, &savedStop, nullptr);
    sigaction(SIGCONT, &savedContinue, nullptr);
    sigaction(SIGWINCH, &savedResize, nullptr);
}

bool Terminal::follow(bool& cameBack) {
    cameBack = redrawFlag.exchange(false);
    if (!inForeground()) {
        held = false; // the terminal is the shell's or another job's now
        return false;
    }
    if (!held.load()) {
        // The settings are read the first time the process is in the
        // foreground: in the background they are the shell's own, and once
        // taken they are ours.
        if (!haveSettings.load() && tcgetattr(STDIN_FILENO, &savedSettings) == 0) {
            haveSettings = true;
        }
        if (!haveSettings.load()) {
            return false;
        }
        take();
        cameBack = true;
    }
    return true;
}

std::string Terminal::read(int timeoutMs) {
    std::string bytes;
    if (!held.load()) {
        // Reading the terminal from the background would stop the process.
        poll(nullptr, 0, timeoutMs);
        return bytes;
    }
    struct pollfd in {STDIN_FILENO, POLLIN, 0};
    int wait = timeoutMs;
    while (poll(&in, 1, wait) > 0 && (in.revents & POLLIN) != 0) {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        wait = 0; // whatever else is there already
    }
    return bytes;
}

int Terminal::outputColumns() {
    struct winsize size {};
    return isatty(STDOUT_FILENO) != 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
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

} // namespace ombrel::cli
