// SPDX-License-Identifier: MIT
#pragma once

// Everything the plug-in keeps between the host's calls, in one object: the
// record handed to the host, the engine, the current module and the
// playback variables. Every variable the decode thread shares with the
// host's threads is atomic.

#include "host/InModule.h"
#include "platform/Platform.h"
#include "session/Session.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ombrel {

inline constexpr int kOutputRate = kDefaultRate;
inline constexpr int kOutputChannels = 2;
inline constexpr int kOutputBits = 16;
inline constexpr int kBlockBytes = kBlockFrames * 4; // 2304
inline constexpr uint32_t kEndOfFileMessage = 1026;    // WM_USER + 2
inline constexpr uint32_t kStopWaitMs = 10000;
// Silent renders the decode thread adds to the seek index at a time while
// it waits for the output (about a millisecond of work on the busiest
// songs).
inline constexpr int32_t kSeekIndexSlice = 2048;

struct PluginState {
    PluginState();
    PluginState(const PluginState&) = delete;
    PluginState& operator=(const PluginState&) = delete;

    In_Module record;

    // The engine and the current module (kept after Stop, for a replay of
    // the same file and for the information entry points), with the
    // module's seek points, worked out by the decode thread while it waits
    // for the output. Used by the decode thread while it runs, and by Play
    // and Stop only while it does not.
    std::unique_ptr<Session> session;
    // The whole name of the last play that bound its module.
    std::string lastFileName;

    // Song time of the next block to decode, in ms.
    std::atomic<int32_t> decodePositionMs{0};
    // Pending seek target in ms; -1 when none.
    std::atomic<int32_t> seekRequestMs{-1};
    std::atomic<double> lengthMs{0.0};
    std::atomic<int32_t> paused{0};
    std::atomic<int32_t> killRequested{0};
    platform::ThreadHandle decodeThread = nullptr;

    // One block of PCM, with room for a DSP to return twice as many frames.
    int16_t sampleBuffer[2 * kBlockBytes / 2] = {};
    char infoText[160] = {};

    // How long Stop waits for the decode thread before it reports the
    // failure and ends the thread by force. Tests shorten it.
    uint32_t stopWaitMs = kStopWaitMs;
};

// The plug-in's one state object.
PluginState& pluginState();

} // namespace ombrel
