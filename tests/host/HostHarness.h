// SPDX-License-Identifier: MIT
#pragma once

// A scripted host for the plug-in's record: an output module, visualisation
// and DSP hooks and a main window that log every call in order, with knobs
// for what the output answers.

#include "host/InModule.h"
#include "platform/PortableWindow.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

// gcc 12's AddressSanitizer reports a stack overflow inside its own thread
// teardown for every cancelled thread (clang's does not); tests of the
// forced end skip themselves there.
#if defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
#define OMBREL_SKIP_IF_CANCEL_UNSUPPORTED() \
    GTEST_SKIP() << "gcc's AddressSanitizer misreports cancelled threads"
#else
#define OMBREL_SKIP_IF_CANCEL_UNSUPPORTED() (void)0
#endif

namespace ombrel::test {

struct HostEvent {
    std::string name;
    std::vector<int64_t> args;
};

class HostHarness {
public:
    // Fills in the record's host fields and calls Init.
    HostHarness();
    // Stops a running decode thread, then calls Quit.
    ~HostHarness();
    HostHarness(const HostHarness&) = delete;
    HostHarness& operator=(const HostHarness&) = delete;

    In_Module& record() { return *record_; }
    platform::PortableWindow* window() { return &window_; }

    std::vector<HostEvent> events();
    std::vector<std::string> eventNames();
    // The data of every Write since the last clear, in order.
    std::vector<std::vector<uint8_t>> writes();
    void clear();
    int count(const std::string& name);
    // Waits until the predicate over the log holds; false on time-out.
    bool waitFor(const std::function<bool(const std::vector<HostEvent>&)>& condition,
                 int timeoutMs = 10000);
    bool waitForCount(const std::string& name, int count, int timeoutMs = 10000);

    struct Box {
        std::string text;
        std::string caption;
        platform::PortableWindow* owner;
    };
    std::vector<Box> messageBoxes();

    // What the output answers.
    std::atomic<int> openResult{0};
    std::atomic<int> canWrite{1 << 20};
    // IsPlaying answers 1 this many times, then 0 (or 1 for ever when
    // playingForever is set).
    std::atomic<int> playingPolls{0};
    std::atomic<bool> playingForever{false};
    std::atomic<int> writtenTime{0};
    std::atomic<int> outputTime{0};
    // The DSP: active flag and the frame count it returns (-1: unchanged).
    std::atomic<int> dspActive{0};
    std::atomic<int> dspFrames{-1};
    // Keep the bytes of every Write.
    std::atomic<bool> captureWrites{true};
    // CanWrite blocks while this is set (polling with the platform sleep);
    // canWriteHeld tells that a call is blocked there.
    std::atomic<bool> holdCanWrite{false};
    std::atomic<bool> canWriteHeld{false};

    Out_Module output{};

private:
    friend struct HarnessCalls;
    static HostHarness* current_;

    void log(const char* name, std::vector<int64_t> args);

    In_Module* record_;
    platform::PortableWindow window_;
    std::mutex mutex_;
    std::vector<HostEvent> events_;
    std::vector<std::vector<uint8_t>> writes_;
    std::vector<Box> boxes_;
};

// Writes an image into the process's temporary folder (removed when it
// exits) and returns its path.
std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& image);

// A four-track song of `rows` rows at speed 6, tempo 125 (120 ms a row):
// notes of a looped 8-bit square on the first two tracks.
std::vector<uint8_t> shortSong(int rows = 16, const std::string& name = "Harness song");

} // namespace ombrel::test
