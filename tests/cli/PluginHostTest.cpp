// PluginHost in process: it hosts the record as the media player does, and
// what `ombrel render` writes is exactly what the decode thread wrote.

#include "cli/PluginHost.h"
#include "host/PluginExport.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ombrel::cli {
namespace {

const std::string kDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo.dtm";

// An output that keeps every byte written, always has room and plays
// instantly.
std::mutex captureMutex;
std::vector<uint8_t> captured;
int OMBREL_CDECL captureOpen(int, int, int, int, int) { return 0; }
void OMBREL_CDECL nothing() {}
int OMBREL_CDECL captureWrite(char* buffer, int length) {
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.insert(captured.end(), buffer, buffer + length);
    return 0;
}
int OMBREL_CDECL plenty() { return 1 << 20; }
int OMBREL_CDECL zero() { return 0; }
int OMBREL_CDECL pauseOutput(int) { return 0; }
void OMBREL_CDECL ignore(int) {}

Out_Module captureOutput() {
    Out_Module out{};
    out.Open = captureOpen;
    out.Close = nothing;
    out.Write = captureWrite;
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

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PluginHost, RenderWritesExactlyWhatTheDecodeThreadWrote) {
    captured.clear();
    Out_Module out = captureOutput();
    {
        PluginHost host(winampGetInModule2(), &out);
        ASSERT_EQ(host.play(kDemo), 0);
        ASSERT_TRUE(host.waitForEndOfFile(60000));
        EXPECT_TRUE(host.endOfFile());
    }
    std::string wav = ::testing::TempDir() + "ombrel_cli_host_render.wav";
    std::string command = std::string("'") + OMBREL_TOOL + "' render '" + kDemo + "' -o '" + wav +
                          "' 2>/dev/null";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    std::string file = readText(wav);
    // A canonical 44-byte WAV header, then the data.
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(file.substr(36, 4), "data");
    std::string data = file.substr(44);
    ASSERT_EQ(data.size(), captured.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), captured.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
}

TEST(PluginHost, FillsInTheHostFieldsAndDeliversBoxes) {
    Out_Module out = captureOutput();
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
} // namespace ombrel::cli
