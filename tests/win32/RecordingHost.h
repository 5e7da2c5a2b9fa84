// SPDX-License-Identifier: MIT
#pragma once

// The host's side of the plug-in record for the Wine tests: an output that
// records every byte written, visualisation and DSP functions, and a log of
// every call the plug-in makes into them, in order, from any thread.

#include "host/InModule.h"

#include <cstdint>
#include <vector>

namespace ombrel::wintest {

enum class Call {
    Open,
    Close,
    Write,
    CanWrite,
    IsPlaying,
    OutPause,
    OutSetVolume,
    OutSetPan,
    Flush,
    OutGetOutputTime,
    OutGetWrittenTime,
    SetInfo,
    SAVSAInit,
    SAVSADeInit,
    SAAddPCMData,
    SAGetMode,
    SAAdd,
    VSAAddPCMData,
    VSAGetMode,
    VSAAdd,
    VSASetInfo,
    DspIsActive,
    DspDoSamples,
    EndOfFile, // message 1026 arrived at the host window
};

const char* callName(Call call);

struct Event {
    Call call;
    int a = 0, b = 0, c = 0, d = 0, e = 0; // arguments or result, by call
    unsigned threadId = 0;
};

// How the output and the DSP answer; set before each case.
struct Behaviour {
    int openResult = 250;    // Open's latency; below 0 fails
    bool accepting = true;   // false: CanWrite answers 0
    int room = 1 << 20;      // CanWrite while accepting
    int playingPolls = 0;    // IsPlaying answers 1 this many times, then 0
    bool dspActive = false;  // dsp_isactive; dsp_dosamples doubles every frame
    int writtenTimeMs = 0;   // GetWrittenTime
    int outputTimeMs = 0;    // GetOutputTime
    bool holdWrites = false; // Write blocks until releaseWrites
    int writeSleepMs = 0;    // Write takes this long, like an output in real time
};

class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // Fills in the host's fields of the record.
    void attach(In_Module* record, void* mainWindow, void* dllInstance);

    // Clears the log and the recorded bytes and sets the answers.
    void reset(const Behaviour& behaviour);
    void setAccepting(bool accepting);
    void setRoom(int room);
    void setPlayingPolls(int polls);
    void releaseWrites();

    std::vector<Event> events() const;
    size_t eventCount() const;
    // Every byte passed to Write since the last reset or Flush.
    std::vector<uint8_t> written() const;
    // Blocks whose bytes differed from those handed to SAAddPCMData just
    // before (no DSP), or whose SA and VSA buffers were not the same.
    int blockMismatches() const;
    // Writes currently blocked in Write (holdWrites).
    int heldWrites() const;

    // Called by the host window when message 1026 arrives.
    void endOfFile(uintptr_t wParam, intptr_t lParam);

    static RecordingHost* current();

    // Everything below runs on the plug-in's threads through the record.
    int open(int samplerate, int channels, int bits, int bufferMs, int prebufferMs);
    void close();
    int write(const char* buffer, int length);
    int canWrite();
    int isPlaying();
    int pause(int pause);
    void setVolume(int volume);
    void setPan(int pan);
    void flush(int t);
    int outputTime();
    int writtenTime();
    void setInfo(int bitrate, int srate, int stereo, int synched);
    void savsaInit(int latency, int srate);
    void savsaDeInit();
    void saAddPcm(const void* data, int channels, int bits, int timestamp);
    void vsaAddPcm(const void* data, int channels, int bits, int timestamp);
    void vsaSetInfo(int srate, int channels);
    void other(Call call);
    int dspIsActive();
    int dspDoSamples(short* samples, int frames, int bits, int channels, int srate);

private:
    void log(Call call, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0);

    struct State;
    State* state_;
    Out_Module output_{};
};

} // namespace ombrel::wintest
