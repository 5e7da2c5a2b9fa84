// SPDX-License-Identifier: MIT
#include "cli/platform/Signals.h"

#include <atomic>
#include <csignal>

namespace ombrel::cli::system {

namespace {

std::atomic<int> caughtSignal{0};
void (*endingHook)() = nullptr;

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};
struct sigaction savedEnding[sizeof kEnding / sizeof kEnding[0]];
struct sigaction savedIgnored[sizeof kIgnored / sizeof kIgnored[0]];

void onEnding(int signal) {
    if (endingHook != nullptr) {
        endingHook();
    }
    caughtSignal.store(signal);
    // A second one ends the process at once.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
}

} // namespace

EndingSignalGuard::EndingSignalGuard(void (*onEndingHook)()) {
    endingHook = onEndingHook;
    struct sigaction action {};
    action.sa_handler = onEnding;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i) {
        sigaction(kEnding[i], &action, &savedEnding[i]);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < sizeof kIgnored / sizeof kIgnored[0]; ++i) {
        sigaction(kIgnored[i], &ignore, &savedIgnored[i]);
    }
}

EndingSignalGuard::~EndingSignalGuard() {
    for (size_t i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i) {
        sigaction(kEnding[i], &savedEnding[i], nullptr);
    }
    for (size_t i = 0; i < sizeof kIgnored / sizeof kIgnored[0]; ++i) {
        sigaction(kIgnored[i], &savedIgnored[i], nullptr);
    }
    endingHook = nullptr;
}

int EndingSignalGuard::caught() { return caughtSignal.load(); }

} // namespace ombrel::cli::system
