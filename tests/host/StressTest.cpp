// SPDX-License-Identifier: MIT
// Many Play / seek / pause / Stop cycles with songs that end or not, while
// another host thread polls the time, length and pause flag. Run under
// ThreadSanitizer and LeakSanitizer to check the thread's sharing.

#include "HostHarness.h"

#include "host/PluginState.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace ombrel::test {
namespace {

// The number of cycles: OMBREL_STRESS_CYCLES when it is a positive number,
// else 300 (what CI runs).
int stressCycles() {
    const char* text = std::getenv("OMBREL_STRESS_CYCLES");
    if (text != nullptr) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0 && value <= 100'000'000) {
            return static_cast<int>(value);
        }
    }
    return 300;
}

TEST(Stress, PlaySeekPauseStopCycles) {
    HostHarness h;
    h.captureWrites = false;
    // Two songs: one short enough to end within a cycle, one that does not.
    std::string shortPath = writeTempFile("short.dtm", shortSong(2, "short"));
    std::string longPath = writeTempFile("long.dtm", shortSong(64, "long"));
    std::string missing = ::testing::TempDir() + "ombrel_host_stress_missing.dtm";

    std::atomic<bool> running{true};
    std::thread poller([&] {
        while (running) {
            (void)h.record().GetOutputTime();
            (void)h.record().GetLength();
            (void)h.record().IsPaused();
            std::this_thread::yield();
        }
    });

    std::mt19937 random(12345);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int ended = 0;
    int played = 0;
    const int cycles = stressCycles();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        h.clear();
        h.canWrite = pick(4) == 0 ? 0 : 1 << 20;
        h.dspActive = pick(3) == 0 ? 1 : 0;
        h.playingPolls = pick(3);
        const std::string& path = pick(8) == 0 ? missing : (pick(2) == 0 ? shortPath : longPath);
        int result = h.record().Play(path.c_str());
        if (result != 0) {
            EXPECT_EQ(&path, &missing);
            continue;
        }
        ++played;
        for (int step = pick(6); step > 0; --step) {
            switch (pick(4)) {
            case 0:
                h.record().SetOutputTime(pick(3000));
                break;
            case 1:
                h.record().Pause();
                break;
            case 2:
                h.record().UnPause();
                break;
            default:
                h.record().InfoBox(nullptr, h.window());
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(pick(3000)));
        }
        char title[256];
        h.record().GetFileInfo(nullptr, title, nullptr);
        if (&path == &shortPath && h.canWrite > 0 && pick(4) == 0) {
            h.waitForCount("PostMessage", 1, 2000);
        }
        ended += h.count("PostMessage");
        h.record().Stop();
        std::vector<std::string> names;
        for (const std::string& name : h.eventNames()) {
            if (name != "GetWrittenTime" && name != "GetOutputTime") { // the poller's
                names.push_back(name);
            }
        }
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[names.size() - 2], "Close");
        EXPECT_EQ(names.back(), "SAVSADeInit");
        EXPECT_EQ(pluginState().decodeThread, nullptr);
    }
    running = false;
    poller.join();
    // No stop ever timed out (that would show an error box).
    for (const HostHarness::Box& box : h.messageBoxes()) {
        EXPECT_EQ(box.caption, "DTM Info");
    }
    EXPECT_GT(played, cycles * 2 / 3);
    if (cycles >= 100) {
        EXPECT_GT(ended, 0); // a short run may see no song to its end
    }
}

} // namespace
} // namespace ombrel::test
