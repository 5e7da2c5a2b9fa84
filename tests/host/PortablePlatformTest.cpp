// The portable platform layer: threads, timed waits, forced ends, message
// boxes and posted messages through the host's window callbacks.

#include "HostHarness.h"
#include "platform/Platform.h"
#include "platform/PortableWindow.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace ombrel::platform {
namespace {

std::atomic<int> counter{0};
std::atomic<bool> release{false};

int countOnce(void* argument) {
    counter += *static_cast<int*>(argument);
    return 0;
}

int sleepUntilReleased(void*) {
    while (!release) {
        sleepMs(2);
    }
    return 0;
}

// Spins without reaching a cancellation point until released.
int spinUntilReleased(void*) {
    while (!release.load()) {
    }
    counter += 1;
    return 0;
}

TEST(PortablePlatform, ThreadRunsAndIsWaitedFor) {
    counter = 0;
    int amount = 5;
    ThreadHandle thread = startThread(countOnce, &amount);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(waitForThread(thread, 5000), WaitResult::Ended);
    EXPECT_EQ(counter.load(), 5);
    // Waiting again on an ended thread returns at once.
    EXPECT_EQ(waitForThread(thread, 0), WaitResult::Ended);
    closeThread(thread);
    EXPECT_EQ(startThread(nullptr, nullptr), nullptr);
}

TEST(PortablePlatform, WaitTimesOutAndAForcedEndStopsASleepingThread) {
    OMBREL_SKIP_IF_CANCEL_UNSUPPORTED();
    release = false;
    ThreadHandle thread = startThread(sleepUntilReleased, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(waitForThread(thread, 30), WaitResult::TimedOut);
    terminateThread(thread);
    EXPECT_EQ(waitForThread(thread, 0), WaitResult::Ended);
    closeThread(thread);
}

TEST(PortablePlatform, AThreadThatCannotBeEndedIsLeftToFinishSafely) {
    OMBREL_SKIP_IF_CANCEL_UNSUPPORTED();
    release = false;
    counter = 0;
    ThreadHandle thread = startThread(spinUntilReleased, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(waitForThread(thread, 10), WaitResult::TimedOut);
    // The spinning thread never reaches a cancellation point: the forced end
    // gives up after its grace time without hanging, and the handle can be
    // closed while the thread still runs.
    terminateThread(thread);
    closeThread(thread);
    release = true;
    for (int i = 0; i < 1000 && counter.load() == 0; ++i) {
        sleepMs(1);
    }
    EXPECT_EQ(counter.load(), 1);
    sleepMs(20); // let it unwind before the test ends
}

struct Delivered {
    std::string text;
    std::string caption;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

TEST(PortablePlatform, BoxesAndMessagesReachTheWindowsCallbacks) {
    Delivered delivered;
    PortableWindow window;
    window.context = &delivered;
    window.messageBox = [](PortableWindow* self, const char* text, const char* caption) {
        auto* d = static_cast<Delivered*>(self->context);
        d->text = text;
        d->caption = caption;
    };
    window.postMessage = [](PortableWindow* self, uint32_t message, uintptr_t w, intptr_t l) {
        auto* d = static_cast<Delivered*>(self->context);
        d->message = message;
        d->wParam = w;
        d->lParam = l;
    };
    showMessageBox(&window, "text", "caption");
    postMessage(&window, 1026, 7, -3);
    EXPECT_EQ(delivered.text, "text");
    EXPECT_EQ(delivered.caption, "caption");
    EXPECT_EQ(delivered.message, 1026u);
    EXPECT_EQ(delivered.wParam, 7u);
    EXPECT_EQ(delivered.lParam, -3);

    // No window, or a window without callbacks: dropped.
    showMessageBox(nullptr, "x", "y");
    postMessage(nullptr, 1, 0, 0);
    PortableWindow empty;
    showMessageBox(&empty, "x", "y");
    postMessage(&empty, 1, 0, 0);
}

TEST(PortablePlatform, SleepWaitsAtLeastTheTime) {
    auto start = std::chrono::steady_clock::now();
    sleepMs(15);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

} // namespace
} // namespace ombrel::platform
