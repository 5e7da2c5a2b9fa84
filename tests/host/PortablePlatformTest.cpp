// SPDX-License-Identifier: MIT
// The portable platform layer: file opens and sizes, threads, timed waits,
// forced ends, message boxes and posted messages through the host's window
// callbacks.

#include "HostHarness.h"
#include "platform/Platform.h"
#include "platform/PortableWindow.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// Every open says why it failed, and none waits: a pipe without a writer is
// refused at once. Sizes are whole 64-bit values.
TEST(PortablePlatform, FileOpensSayWhyAndNeverWait) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("ombrel-platform-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string regular = (dir / "five-gb").string();
    const int fd = ::open(regular.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool sparse = ::ftruncate(fd, off_t(5'000'000'000)) == 0;
    ::close(fd);
    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

    struct Case {
        std::string path;
        FileError error;
    };
    const Case cases[] = {
        {regular, FileError::None},
        {(dir / "missing").string(), FileError::Missing},
        {regular + "/below", FileError::Missing},
        {dir.string(), FileError::Folder},
        {pipe, FileError::Pipe},
        {"/dev/null", FileError::Device},
    };
    for (const Case& c : cases) {
        auto opening = std::async(std::launch::async, [&] {
            FileError error = FileError::Other;
            FileHandle file = openFileForReading(c.path.c_str(), error);
            const uint64_t size = fileSize(file);
            closeFile(file);
            return std::make_pair(error, std::make_pair(file != nullptr, size));
        });
        if (opening.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << c.path << ": the open waits";
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); // lets it go
            if (writer >= 0) {
                ::close(writer);
            }
        }
        const auto [error, opened] = opening.get();
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(opened.first, c.error == FileError::None) << c.path;
        if (c.error == FileError::None && sparse) {
            EXPECT_EQ(opened.second, 5'000'000'000u);
        }
    }
    FileError error = FileError::None;
    EXPECT_EQ(openFileForReading(nullptr, error), nullptr);
    EXPECT_EQ(error, FileError::Other);
    EXPECT_EQ(fileSize(nullptr), 0u);
    std::filesystem::remove_all(dir);
}

TEST(PortablePlatform, SleepWaitsAtLeastTheTime) {
    auto start = std::chrono::steady_clock::now();
    sleepMs(15);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

} // namespace
} // namespace ombrel::platform
