// SPDX-License-Identifier: MIT
#pragma once

// Test support: hosts the plug-in's In_Module record the way the media player does: fills
// in the host's fields (main window, visualisation and DSP hooks, the output
// module), calls Init, then drives the entry points. The record's host
// functions are plain function pointers without a context argument, so at
// most one PluginHost exists at a time.

#include "host/InModule.h"
#include "platform/PortableWindow.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace ombrel::test {

class PluginHost {
public:
    // The message the plug-in posts to the main window at the end of a song.
    static constexpr uint32_t kEndOfFileMessage = 1026;

    struct Hooks {
        // Each block the decode thread hands to the visualisation (called on
        // the decode thread, once for the spectrum and once for the
        // oscilloscope hook, as the plug-in calls both).
        std::function<void(const void* pcm, int channels, int bits, int timestampMs)> visualisation;
        // A DSP stage: processes the block in place and returns the number of
        // frames now in it (at most twice as many). Empty: no DSP is active.
        std::function<int(short* samples, int frames, int bits, int channels, int rate)> dsp;
        // A message box the plug-in shows (text, caption); the call returns
        // when the box would be closed. Empty: boxes are dropped.
        std::function<void(const std::string& text, const std::string& caption)> messageBox;
    };

    // Fills in the record's host fields and calls its Init.
    PluginHost(In_Module* record, Out_Module* output, Hooks hooks = {});
    // Stops playback when a song is playing, then calls Quit.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    In_Module& record() { return *record_; }
    platform::PortableWindow* window() { return &window_; }

    // Play: 0 when playing, non-zero when the file cannot be played.
    int play(const std::string& path);
    // Stop; does nothing when no song was started since the last stop.
    void stop();
    bool playing() const { return playing_; }

    void pause();
    void unpause();
    bool paused();
    void seek(int ms);  // SetOutputTime
    int lengthMs();     // GetLength
    int outputTimeMs(); // GetOutputTime
    void setVolume(int volume);
    void setPan(int pan);
    void config();
    void about();
    int infoBox(const char* path);

    struct FileInfo {
        bool titleSet = false; // false when the plug-in left the title alone
        std::string title;
        int lengthMs = 0;
    };
    // GetFileInfo; a null or empty path asks about the current song.
    FileInfo fileInfo(const char* path);

    // True once the end-of-file message of the current song has arrived.
    bool endOfFile();
    // Waits for the end-of-file message; timeoutMs < 0 waits without limit.
    // True when it has arrived.
    bool waitForEndOfFile(int timeoutMs);

private:
    static PluginHost* active_;

    // The record's host functions.
    static void OMBREL_CDECL saVsaInit(int maxLatencyMs, int rate);
    static void OMBREL_CDECL saVsaDeInit();
    static void OMBREL_CDECL saAddPcmData(void* pcm, int channels, int bits, int timestamp);
    static int OMBREL_CDECL saGetMode();
    static int OMBREL_CDECL saAdd(void* data, int timestamp, int csa);
    static void OMBREL_CDECL vsaAddPcmData(void* pcm, int channels, int bits, int timestamp);
    static int OMBREL_CDECL vsaGetMode(int* specChannels, int* waveChannels);
    static int OMBREL_CDECL vsaAdd(void* data, int timestamp);
    static void OMBREL_CDECL vsaSetInfo(int rate, int channels);
    static int OMBREL_CDECL dspIsActive();
    static int OMBREL_CDECL dspDoSamples(short* samples, int frames, int bits, int channels,
                                         int rate);
    static void OMBREL_CDECL setInfo(int bitrate, int rate, int stereo, int synched);

    // The main window's callbacks.
    static void windowMessageBox(platform::PortableWindow* self, const char* text,
                                 const char* caption);
    static void windowPostMessage(platform::PortableWindow* self, uint32_t message,
                                  uintptr_t wParam, intptr_t lParam);

    In_Module* record_;
    Hooks hooks_;
    platform::PortableWindow window_;
    bool playing_ = false;

    std::mutex mutex_;
    std::condition_variable endOfFileSignal_;
    bool endOfFile_ = false;
};

} // namespace ombrel::test
