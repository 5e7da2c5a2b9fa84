// SPDX-License-Identifier: MIT
// The ending signals on Windows are the console's control events: Ctrl-C
// and Ctrl-Break (as SIGINT, exit 130), the console closed (as SIGHUP,
// 129), the user logging off or the system shutting down (as SIGTERM,
// 143). Each runs a handler on a thread of its own. For Ctrl-C the handler
// only sets the flag; for the others, the system ends the process as soon
// as the handler returns, so it waits (within the few seconds the system
// gives) until the work has removed its outputs and the guard is gone.

#include "cli/platform/Signals.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>

namespace ombrel::cli::system {

namespace {

constexpr int kInterrupt = 2; // SIGINT
constexpr int kHangUp = 1;    // SIGHUP
constexpr int kTerminate = 15; // SIGTERM
// The system gives a closing console's process 5 s.
constexpr DWORD kCleanUpMs = 4000;

// The handler runs on a thread of its own: what it reads is atomic.
std::atomic<int> caughtSignal{0};
std::atomic<void (*)()> endingHook{nullptr};
std::atomic<HANDLE> guardGone{nullptr}; // set when the guard ends

BOOL WINAPI onControl(DWORD event) {
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: signal = kInterrupt; break;
    case CTRL_CLOSE_EVENT: signal = kHangUp; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = kTerminate; break;
    default: return FALSE;
    }
    if (signal == kInterrupt && caughtSignal.load() == kInterrupt) {
        // A second one ends the process at once.
        return FALSE;
    }
    if (void (*hook)() = endingHook.load(); hook != nullptr) {
        hook();
    }
    caughtSignal.store(signal);
    if (const HANDLE gone = guardGone.load(); signal != kInterrupt && gone != nullptr) {
        WaitForSingleObject(gone, kCleanUpMs);
    }
    return TRUE;
}

} // namespace

EndingSignalGuard::EndingSignalGuard(void (*onEndingHook)()) {
    endingHook.store(onEndingHook);
    if (guardGone.load() == nullptr) {
        guardGone.store(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    } else {
        ResetEvent(guardGone.load());
    }
    // Ctrl-C comes to the handler even where the parent chose to have it
    // ignored (as the POSIX side takes SIGINT whatever it was).
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onControl, TRUE);
}

EndingSignalGuard::~EndingSignalGuard() {
    endingHook.store(nullptr);
    if (caughtSignal.load() == 0 || caughtSignal.load() == kInterrupt) {
        SetConsoleCtrlHandler(onControl, FALSE);
    }
    // A closing console's handler may return now: the process ends.
    if (const HANDLE gone = guardGone.load(); gone != nullptr) {
        SetEvent(gone);
    }
}

int EndingSignalGuard::caught() { return caughtSignal.load(); }

} // namespace ombrel::cli::system
