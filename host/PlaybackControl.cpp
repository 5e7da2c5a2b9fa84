// SPDX-License-Identifier: MIT
// Playback control: the play, stop, length and time entry points and the
// decode thread that renders the song into the host's output.

#include "host/PlaybackControl.h"

#include "host/PluginState.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace ombrel {

namespace {

// Song time after `frames` frames decoded from `baseMs`: the true length,
// accumulated as a frame count so that it does not drift.
int32_t positionAfter(int32_t baseMs, int64_t frames) {
    int64_t ms = static_cast<int64_t>(baseMs) + frames * 1000 / kOutputRate;
    return static_cast<int32_t>(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
}

} // namespace

void OMBREL_CDECL Init() {
    Session::Settings settings;
    settings.rate = kOutputRate;
    settings.seeksFromEngineAsItStands = true;
    pluginState().session = std::make_unique<Session>(settings);
}

void OMBREL_CDECL Quit() {
    PluginState& state = pluginState();
    if (state.decodeThread != nullptr) {
        // The host stops before it quits; one that did not must not leave a
        // thread running on a destroyed engine.
        Stop();
    }
    state.session.reset();
}

int OMBREL_CDECL Play(const char* fileName) {
    PluginState& state = pluginState();
    In_Module& record = state.record;
    if (state.decodeThread != nullptr) {
        // The host stops before it plays again; if it did not, end the old
        // song first so that only one thread uses the engine.
        Stop();
    }

    state.paused = 0;
    state.decodePositionMs = 0;
    state.seekRequestMs = -1;
    if (!state.session) {
        return 1;
    }
    Session& session = *state.session;
    state.lengthMs = 0.0;

    // The module of the same file is played again; another file's goes.
    const std::string name = platform::hostFileName(fileName);
    bool bound = false;
    if (session.module() != nullptr && state.lastFileName == name) {
        bound = session.replay();
    } else {
        std::string reason;
        bound = session.openFile(name.c_str(), reason) == OpenStatus::Ok;
    }
    if (!bound) {
        session.close();
        return 1;
    }
    state.lengthMs = session.lengthMs();
    state.lastFileName = name;

    Out_Module* output = record.outMod;
    int latency = output->Open(kOutputRate, kOutputChannels, kOutputBits, -1, -1);
    if (latency < 0) {
        session.close();
        return 1;
    }
    record.SetInfo(1411, 44, 2, 1);
    record.SAVSAInit(latency, kOutputRate);
    record.VSASetInfo(kOutputRate, kOutputChannels);
    output->SetVolume(-666);

    state.killRequested = 0;
    state.decodeThread = platform::startThread(runDecodeThread, nullptr);
    if (state.decodeThread == nullptr) {
        // No thread, no playback: undo what the output and visualisation
        // were told.
        output->Close();
        record.SAVSADeInit();
        session.stop();
        return 1;
    }
    return 0;
}

void OMBREL_CDECL Stop() {
    PluginState& state = pluginState();
    In_Module& record = state.record;
    if (state.decodeThread != nullptr) {
        state.killRequested = 1;
        if (platform::waitForThread(state.decodeThread, state.stopWaitMs) ==
            platform::WaitResult::TimedOut) {
            platform::showMessageBox(record.hMainWindow, "error asking thread to die!\n",
                                     "error killing decode thread");
            platform::terminateThread(state.decodeThread);
        }
        platform::closeThread(state.decodeThread);
        state.decodeThread = nullptr;
    }
    record.outMod->Close();
    record.SAVSADeInit();
    if (state.session) {
        state.session->stop();
    }
}

int OMBREL_CDECL GetLength() {
    double length = pluginState().lengthMs.load();
    return static_cast<int>(std::clamp(length, static_cast<double>(INT_MIN),
                                       static_cast<double>(INT_MAX)));
}

int OMBREL_CDECL GetOutputTime() {
    PluginState& state = pluginState();
    Out_Module* output = state.record.outMod;
    int written = output->GetWrittenTime();
    int played = output->GetOutputTime();
    return state.decodePositionMs.load() + played - written;
}

void OMBREL_CDECL SetOutputTime(int timeMs) { pluginState().seekRequestMs = timeMs; }

int runDecodeThread(void*) {
    PluginState& state = pluginState();
    In_Module& record = state.record;
    Out_Module* output = record.outMod;
    Session& session = *state.session;

    bool done = false;
    int32_t baseMs = state.decodePositionMs.load();
    int64_t decoded = 0; // frames since baseMs

    while (state.killRequested.load() == 0) {
        int32_t seekMs = state.seekRequestMs.exchange(-1);
        if (seekMs != -1) {
            baseMs = seekMs;
            decoded = 0;
            state.decodePositionMs = seekMs;
            done = false;
            output->Flush(seekMs);
            if (session.module() != nullptr) {
                // Silent renders at a sixteenth of the output rate up to the
                // target, from the seek index's last point before it where
                // one applies.
                session.seek(seekMs, state.killRequested);
            }
        } else if (done) {
            output->CanWrite();
            if (output->IsPlaying() == 0) {
                platform::postMessage(record.hMainWindow, kEndOfFileMessage, 0, 0);
                return 0;
            }
            platform::sleepMs(10);
            continue;
        }

        int needed = record.dsp_isactive() != 0 ? 2 * kBlockBytes : kBlockBytes;
        if (output->CanWrite() < needed) {
            // Waiting for the output is the time to work out seek points: a
            // slice at a time, between which the thread looks at its
            // requests and the output again; it sleeps once they are done.
            if (!session.seekIndexComplete()) {
                session.buildSeekIndex(kSeekIndexSlice);
                continue;
            }
            platform::sleepMs(20);
        } else if (session.ended()) {
            // Every frame of the song is written.
            session.stop();
            done = true;
        } else {
            // A block, or the song's last frames: the block it ends in goes
            // out up to its last frame (the visualisation sees silence after
            // it).
            int16_t* buffer = state.sampleBuffer;
            const int frames = static_cast<int>(session.render(buffer, kBlockFrames));
            std::fill(buffer + 2 * frames, buffer + 2 * kBlockFrames, int16_t{0});
            int32_t timestamp = state.decodePositionMs.load();
            record.SAAddPCMData(buffer, kOutputChannels, kOutputBits, timestamp);
            record.VSAAddPCMData(buffer, kOutputChannels, kOutputBits, timestamp);
            decoded += frames;
            state.decodePositionMs = positionAfter(baseMs, decoded);
            int bytes = 4 * frames;
            if (record.dsp_isactive() != 0) {
                int processed = record.dsp_dosamples(buffer, frames, kOutputBits, kOutputChannels, kOutputRate);
                // The buffer holds at most twice the block.
                bytes = 4 * std::clamp(processed, 0, 2 * kBlockFrames);
            }
            output->Write(reinterpret_cast<char*>(buffer), bytes);
        }
    }
    return 0;
}

} // namespace ombrel
