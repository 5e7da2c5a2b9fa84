// SPDX-License-Identifier: MIT
// The terminal on Windows: the console. While held, its input gives keys
// one by one (no line editing, no echo; Ctrl-C still comes as the control
// event) and its output reads the control sequences of the play display
// (the virtual-terminal mode), in UTF-8, the cursor hidden. There is no
// job control: the process is always in the foreground. A change of the
// window's size asks for the display to be drawn whole.

#include "cli/platform/Terminal.h"

#include "platform/win32/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>

namespace ombrel::cli {

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

std::atomic<bool> held{false};
DWORD savedInput = 0;
DWORD savedOutput = 0;
COORD lastSize{0, 0};

HANDLE input() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void writeText(const char* text, size_t size) {
    DWORD written = 0;
    WriteFile(output(), text, static_cast<DWORD>(size), &written, nullptr);
}

bool windowSize(COORD& size) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output(), &info)) {
        return false;
    }
    size.X = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    size.Y = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    return size.X > 0 && size.Y > 0;
}

// Safe from the control handler's thread: console modes and a write.
void giveBack() {
    if (held.exchange(false)) {
        SetConsoleMode(input(), savedInput);
        writeText(kShowCursor, sizeof kShowCursor - 1);
        SetConsoleMode(output(), savedOutput);
    }
}

bool take() {
    if (!GetConsoleMode(input(), &savedInput) || !GetConsoleMode(output(), &savedOutput)) {
        return false;
    }
    SetConsoleMode(input(), (savedInput & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                                ENABLE_PROCESSED_INPUT);
    SetConsoleMode(output(), savedOutput | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    SetConsoleOutputCP(CP_UTF8);
    writeText(kHideCursor, sizeof kHideCursor - 1);
    held = true;
    return true;
}

// The bytes of one key press as a terminal sends them: its character in
// UTF-8, or the control sequence of an arrow key.
std::string keyBytes(const KEY_EVENT_RECORD& key) {
    switch (key.wVirtualKeyCode) {
    case VK_UP: return "\x1b[A";
    case VK_DOWN: return "\x1b[B";
    case VK_RIGHT: return "\x1b[C";
    case VK_LEFT: return "\x1b[D";
    default: break;
    }
    const wchar_t c = key.uChar.UnicodeChar;
    return c != 0 ? platform::narrow(std::wstring(1, c)) : std::string();
}

int sizeOr(int fallback, bool columns) {
    COORD size{};
    return windowSize(size) ? (columns ? size.X : size.Y) : fallback;
}

} // namespace

bool Terminal::available() {
    DWORD mode = 0;
    return GetConsoleMode(input(), &mode) != 0 && GetConsoleMode(output(), &mode) != 0;
}

bool Terminal::foreground() { return true; }

int Terminal::outputColumns() {
    COORD size{};
    return windowSize(size) ? size.X : 0;
}

void Terminal::restoreFromSignal() { giveBack(); }

Terminal::Terminal() { windowSize(lastSize); }

Terminal::~Terminal() { giveBack(); }

bool Terminal::follow(bool& cameBack) {
    cameBack = false;
    if (!held.load()) {
        if (!take()) {
            return false;
        }
        cameBack = true;
    }
    COORD size{};
    if (windowSize(size) && (size.X != lastSize.X || size.Y != lastSize.Y)) {
        lastSize = size;
        cameBack = true;
    }
    return true;
}

std::string Terminal::read(int timeoutMs) {
    std::string bytes;
    if (!held.load()) {
        Sleep(static_cast<DWORD>(timeoutMs));
        return bytes;
    }
    DWORD wait = static_cast<DWORD>(timeoutMs);
    while (WaitForSingleObject(input(), wait) == WAIT_OBJECT_0) {
        INPUT_RECORD records[64];
        DWORD n = 0;
        if (!ReadConsoleInputW(input(), records, 64, &n) || n == 0) {
            break;
        }
        for (DWORD i = 0; i < n; ++i) {
            if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) {
                continue;
            }
            const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
            const std::string one = keyBytes(key);
            for (WORD k = 0; k < std::max<WORD>(key.wRepeatCount, 1); ++k) {
                bytes += one;
            }
        }
        wait = 0; // whatever else is there already
    }
    return bytes;
}

int Terminal::columns() const { return sizeOr(80, true); }

int Terminal::rows() const { return sizeOr(24, false); }

} // namespace ombrel::cli
