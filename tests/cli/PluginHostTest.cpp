// SPDX-License-Identifier: MIT
// PluginHost in process: it hosts the record as the media player does.

#include "PluginHost.h"
#include "host/PluginExport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

const std::string kDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo.dtm";

int OMBREL_CDECL openOutput(int, int, int, int, int) { return 0; }
void OMBREL_CDECL nothing() {}
int OMBREL_CDECL takeAll(char*, int) { return 0; }
int OMBREL_CDECL plenty() { return 1 << 20; }
int OMBREL_CDECL zero() { return 0; }
int OMBREL_CDECL pauseOutput(int) { return 0; }
void OMBREL_CDECL ignore(int) {}

Out_Module instantOutput() {
    Out_Module out{};
    out.Open = openOutput;
    out.Close = nothing;
    out.Write = takeAll;
    out.CanWrite = plenty;
    out.IsPlaying = zero;
    out.Pause = pauseOutput;
    out.SetVolume = ignore;
    out.SetPan = ignore;
    out.Flush = ignore;
    out.GetOutputTime = zero;
    out.GetWrittenTime = zero;
    return out;
}

TEST(PluginHost, FillsInTheHostFieldsAndDeliversBoxes) {
    Out_Module out = instantOutput();
    std::vector<std::string> boxes;
    PluginHost::Hooks hooks;
    hooks.messageBox = [&](const std::string& text, const std::string& caption) {
        boxes.push_back(caption + "|" + text);
    };
    int dspCalls = 0;
    hooks.dsp = [&](short*, int frames, int, int, int) {
        ++dspCalls;
        return frames;
    };
    PluginHost host(winampGetInModule2(), &out, hooks);
    In_Module& record = host.record();
    EXPECT_EQ(record.outMod, &out);
    EXPECT_EQ(record.hMainWindow, host.window());
    EXPECT_EQ(record.dsp_isactive(), 1);

    host.about();
    host.config();
    EXPECT_EQ(host.infoBox(nullptr), 0);
    // No current module: the title is left alone.
    EXPECT_FALSE(host.fileInfo(nullptr).titleSet);

    ASSERT_EQ(host.play(kDemo), 0);
    ASSERT_TRUE(host.waitForEndOfFile(60000));
    EXPECT_GT(dspCalls, 100);
    PluginHost::FileInfo current = host.fileInfo(nullptr);
    EXPECT_TRUE(current.titleSet);
    EXPECT_EQ(current.title, "Dusk over the Falcon");
    EXPECT_EQ(current.lengthMs, host.lengthMs());
    PluginHost::FileInfo named = host.fileInfo(kDemo.c_str());
    EXPECT_EQ(named.title, "Dusk over the Falcon");
    EXPECT_EQ(named.lengthMs, -1000);
    host.infoBox(nullptr);
    host.stop();
    EXPECT_FALSE(host.playing());

    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "About|Ombrel v1.0(x86)");
    EXPECT_EQ(boxes[1], "Configuration|Ombrel");
    EXPECT_EQ(boxes[2], "DTM Info|No file.");
    EXPECT_EQ(boxes[3], "DTM Info|Tracks: 8\nPositions: 7\nPatterns: 6\nMono: True");
}

} // namespace
} // namespace ombrel::test
