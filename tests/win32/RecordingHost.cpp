// SPDX-License-Identifier: MIT
#include "RecordingHost.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace ombrel::wintest {

namespace {

// The record's functions have no context argument, so they find their host here. It must be set
// whenever one of the forwarding functions can be called.
RecordingHost* activeHost = nullptr;

// 576 frames of 16-bit stereo: 576 * 2 * 2. The same 576 is the largest block dspDoSamples
// doubles.
constexpr int kBlockBytes = 2304;

// The record's function pointers, forwarding to the one active host.
int __cdecl outOpen(int sr, int ch, int bits, int buf, int pre) {
    return activeHost->open(sr, ch, bits, buf, pre);
}
void __cdecl outClose() {
    activeHost->close();
}
int __cdecl outWrite(char* buffer, int length) {
    return activeHost->write(buffer, length);
}
int __cdecl outCanWrite() {
    return activeHost->canWrite();
}
int __cdecl outIsPlaying() {
    return activeHost->isPlaying();
}
int __cdecl outPause(int pause) {
    return activeHost->pause(pause);
}
void __cdecl outSetVolume(int volume) {
    activeHost->setVolume(volume);
}
void __cdecl outSetPan(int pan) {
    activeHost->setPan(pan);
}
void __cdecl outFlush(int t) {
    activeHost->flush(t);
}
int __cdecl outGetOutputTime() {
    return activeHost->outputTime();
}
int __cdecl outGetWrittenTime() {
    return activeHost->writtenTime();
}
// These four do nothing and leave no event, so a test cannot see them in the log.
void __cdecl outConfig(void*) {}
void __cdecl outAbout(void*) {}
void __cdecl outInit() {}
void __cdecl outQuit() {}

void __cdecl inSetInfo(int bitrate, int srate, int stereo, int synched) {
    activeHost->setInfo(bitrate, srate, stereo, synched);
}
void __cdecl inSavsaInit(int latency, int srate) {
    activeHost->savsaInit(latency, srate);
}
void __cdecl inSavsaDeInit() {
    activeHost->savsaDeInit();
}
void __cdecl inSaAddPcm(void* data, int ch, int bits, int ts) {
    activeHost->saAddPcm(data, ch, bits, ts);
}
int __cdecl inSaGetMode() {
    activeHost->other(Call::SAGetMode);
    return 0;
}
int __cdecl inSaAdd(void*, int, int) {
    activeHost->other(Call::SAAdd);
    return 0;
}
void __cdecl inVsaAddPcm(void* data, int ch, int bits, int ts) {
    activeHost->vsaAddPcm(data, ch, bits, ts);
}
// Both output arguments are left unwritten; the answer is just 0.
int __cdecl inVsaGetMode(int*, int*) {
    activeHost->other(Call::VSAGetMode);
    return 0;
}
int __cdecl inVsaAdd(void*, int) {
    activeHost->other(Call::VSAAdd);
    return 0;
}
void __cdecl inVsaSetInfo(int srate, int ch) {
    activeHost->vsaSetInfo(srate, ch);
}
int __cdecl inDspIsActive() {
    return activeHost->dspIsActive();
}
int __cdecl inDspDoSamples(short* samples, int frames, int bits, int ch, int srate) {
    return activeHost->dspDoSamples(samples, frames, bits, ch, srate);
}

} // namespace

// Shared between the test and the threads that call the record. Apart from the lock and the event,
// the fields are used only with the lock held.
struct RecordingHost::State {
    CRITICAL_SECTION lock;
    HANDLE writesReleased = nullptr;
    Behaviour behaviour;
    std::vector<Event> events;
    std::vector<uint8_t> written;
    // How many more times isPlaying answers 1.
    int playingPollsLeft = 0;
    // Writes that are waiting for the event or about to.
    int held = 0;
    int mismatches = 0;
    // A copy of the last analysis block, since the caller may change its buffer afterwards.
    uint8_t saBlock[kBlockBytes] = {};
    // Compared with the pointer vsaAddPcm gets, never followed.
    const void* saPointer = nullptr;
    // True from saAddPcm until a write, a flush, a reset or a mismatch in vsaAddPcm.
    bool saValid = false;
};

const char* callName(Call call) {
    // Indexed by the enum's value, so the order must follow Call, and a new Call needs its name at
    // the same place.
    static const char* const names[] = {
        "Open",
        "Close",
        "Write",
        "CanWrite",
        "IsPlaying",
        "Out.Pause",
        "Out.SetVolume",
        "Out.SetPan",
        "Flush",
        "Out.GetOutputTime",
        "Out.GetWrittenTime",
        "SetInfo",
        "SAVSAInit",
        "SAVSADeInit",
        "SAAddPCMData",
        "SAGetMode",
        "SAAdd",
        "VSAAddPCMData",
        "VSAGetMode",
        "VSAAdd",
        "VSASetInfo",
        "dsp_isactive",
        "dsp_dosamples",
        "end-of-file",
    };
    return names[static_cast<int>(call)];
}

RecordingHost::RecordingHost() : state_(new State) {
    InitializeCriticalSection(&state_->lock);
    // Manual-reset and initially unset: once set it lets through every waiting write and stays
    // open until reset closes it.
    state_->writesReleased = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    activeHost = this;

    output_.version = 0x10;
    output_.description = const_cast<char*>("Recording output");
    output_.id = 65;
    output_.Config = outConfig;
    output_.About = outAbout;
    output_.Init = outInit;
    output_.Quit = outQuit;
    output_.Open = outOpen;
    output_.Close = outClose;
    output_.Write = outWrite;
    output_.CanWrite = outCanWrite;
    output_.IsPlaying = outIsPlaying;
    output_.Pause = outPause;
    output_.SetVolume = outSetVolume;
    output_.SetPan = outSetPan;
    output_.Flush = outFlush;
    output_.GetOutputTime = outGetOutputTime;
    output_.GetWrittenTime = outGetWrittenTime;
}

// No thread may still be inside a forwarded call at this point, because the lock and the state go
// away with the host.
RecordingHost::~RecordingHost() {
    SetEvent(state_->writesReleased);
    CloseHandle(state_->writesReleased);
    DeleteCriticalSection(&state_->lock);
    delete state_;
    activeHost = nullptr;
}

RecordingHost* RecordingHost::current() {
    return activeHost;
}

void RecordingHost::attach(In_Module* record, void* mainWindow, void* dllInstance) {
    output_.hMainWindow = mainWindow;
    output_.hDllInstance = dllInstance;
    record->hMainWindow = mainWindow;
    record->hDllInstance = dllInstance;
    record->SAVSAInit = inSavsaInit;
    record->SAVSADeInit = inSavsaDeInit;
    record->SAAddPCMData = inSaAddPcm;
    record->SAGetMode = inSaGetMode;
    record->SAAdd = inSaAdd;
    record->VSAAddPCMData = inVsaAddPcm;
    record->VSAGetMode = inVsaGetMode;
    record->VSAAdd = inVsaAdd;
    record->VSASetInfo = inVsaSetInfo;
    record->dsp_isactive = inDspIsActive;
    record->dsp_dosamples = inDspDoSamples;
    record->SetInfo = inSetInfo;
    // The record keeps a pointer into this object, so the host has to outlive the record's use of
    // its output.
    record->outMod = &output_;
}

void RecordingHost::reset(const Behaviour& behaviour) {
    EnterCriticalSection(&state_->lock);
    state_->behaviour = behaviour;
    state_->events.clear();
    state_->written.clear();
    // The countdown is a working copy, so isPlaying can use it up while the behaviour keeps its
    // original number. The held count is not cleared here: a write still waiting lowers it itself
    // when it wakes.
    state_->playingPollsLeft = behaviour.playingPolls;
    state_->mismatches = 0;
    state_->saValid = false;
    if (behaviour.holdWrites) {
        ResetEvent(state_->writesReleased);
    } else {
        // Besides opening the way for new writes, this frees those still held from before.
        SetEvent(state_->writesReleased);
    }
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::setAccepting(bool accepting) {
    EnterCriticalSection(&state_->lock);
    // Changes one answer in mid-play and keeps the log, which reset would clear.
    state_->behaviour.accepting = accepting;
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::setRoom(int room) {
    EnterCriticalSection(&state_->lock);
    state_->behaviour.room = room;
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::setPlayingPolls(int polls) {
    EnterCriticalSection(&state_->lock);
    // With 3, the next three calls of isPlaying answer 1 and those after them 0.
    state_->playingPollsLeft = polls;
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::releaseWrites() {
    // Needs no lock. The holdWrites setting stays on, but the event stays set too, so later writes
    // pass straight through until a reset closes it again.
    SetEvent(state_->writesReleased);
}

std::vector<Event> RecordingHost::events() const {
    EnterCriticalSection(&state_->lock);
    // A copy, so the test can look through it while other threads go on logging.
    std::vector<Event> copy = state_->events;
    LeaveCriticalSection(&state_->lock);
    return copy;
}

size_t RecordingHost::eventCount() const {
    EnterCriticalSection(&state_->lock);
    size_t count = state_->events.size();
    LeaveCriticalSection(&state_->lock);
    return count;
}

std::vector<uint8_t> RecordingHost::written() const {
    EnterCriticalSection(&state_->lock);
    std::vector<uint8_t> copy = state_->written;
    LeaveCriticalSection(&state_->lock);
    return copy;
}

int RecordingHost::blockMismatches() const {
    EnterCriticalSection(&state_->lock);
    int count = state_->mismatches;
    LeaveCriticalSection(&state_->lock);
    return count;
}

int RecordingHost::heldWrites() const {
    EnterCriticalSection(&state_->lock);
    int count = state_->held;
    LeaveCriticalSection(&state_->lock);
    return count;
}

void RecordingHost::log(Call call, int a, int b, int c, int d, int e) {
    // Callers hold the lock.
    state_->events.push_back(
        Event{call, a, b, c, d, e, static_cast<unsigned>(GetCurrentThreadId())});
}

void RecordingHost::endOfFile(uintptr_t wParam, intptr_t lParam) {
    EnterCriticalSection(&state_->lock);
    // Both parameters are narrowed to int to fit the event's fields.
    log(Call::EndOfFile, static_cast<int>(wParam), static_cast<int>(lParam));
    LeaveCriticalSection(&state_->lock);
}

int RecordingHost::open(int samplerate, int channels, int bits, int bufferMs, int prebufferMs) {
    EnterCriticalSection(&state_->lock);
    log(Call::Open, samplerate, channels, bits, bufferMs, prebufferMs);
    int result = state_->behaviour.openResult;
    LeaveCriticalSection(&state_->lock);
    return result;
}

void RecordingHost::close() {
    EnterCriticalSection(&state_->lock);
    log(Call::Close);
    LeaveCriticalSection(&state_->lock);
}

int RecordingHost::write(const char* buffer, int length) {
    EnterCriticalSection(&state_->lock);
    log(Call::Write, length);
    if (length > 0) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
        if (!state_->behaviour.dspActive) {
            // A block, or the song's last frames: the visualisation saw
            // them followed by silence.
            if (!state_->saValid || length > kBlockBytes || std::memcmp(state_->saBlock, bytes, length) != 0 ||
                !std::all_of(state_->saBlock + length, state_->saBlock + kBlockBytes,
                             [](uint8_t b) { return b == 0; })) {
                ++state_->mismatches;
            }
        }
        state_->written.insert(state_->written.end(), bytes, bytes + length);
    }
    state_->saValid = false;
    bool hold = state_->behaviour.holdWrites;
    int sleepMs = state_->behaviour.writeSleepMs;
    if (hold) {
        ++state_->held;
    }
    LeaveCriticalSection(&state_->lock);
    if (sleepMs > 0) {
        Sleep(static_cast<DWORD>(sleepMs));
    }
    if (hold) {
        WaitForSingleObject(state_->writesReleased, INFINITE);
        EnterCriticalSection(&state_->lock);
        --state_->held;
        LeaveCriticalSection(&state_->lock);
    }
    return 0;
}

int RecordingHost::canWrite() {
    EnterCriticalSection(&state_->lock);
    // Not accepting means no room, whatever room is set. The log keeps the answer that was given.
    int room = state_->behaviour.accepting ? state_->behaviour.room : 0;
    log(Call::CanWrite, room);
    LeaveCriticalSection(&state_->lock);
    return room;
}

int RecordingHost::isPlaying() {
    EnterCriticalSection(&state_->lock);
    int playing = 0;
    // Stops at zero, so further polls keep answering 0.
    if (state_->playingPollsLeft > 0) {
        --state_->playingPollsLeft;
        playing = 1;
    }
    log(Call::IsPlaying, playing);
    LeaveCriticalSection(&state_->lock);
    return playing;
}

int RecordingHost::pause(int pause) {
    EnterCriticalSection(&state_->lock);
    log(Call::OutPause, pause);
    LeaveCriticalSection(&state_->lock);
    return 0;
}

void RecordingHost::setVolume(int volume) {
    EnterCriticalSection(&state_->lock);
    log(Call::OutSetVolume, volume);
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::setPan(int pan) {
    EnterCriticalSection(&state_->lock);
    log(Call::OutSetPan, pan);
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::flush(int t) {
    EnterCriticalSection(&state_->lock);
    log(Call::Flush, t);
    // What the output held before the flush is dropped.
    state_->written.clear();
    // A block analysed before the flush does not vouch for a write after it.
    state_->saValid = false;
    LeaveCriticalSection(&state_->lock);
}

int RecordingHost::outputTime() {
    EnterCriticalSection(&state_->lock);
    log(Call::OutGetOutputTime);
    // A set value, not a running clock: it stays the same however much is written.
    int t = state_->behaviour.outputTimeMs;
    LeaveCriticalSection(&state_->lock);
    return t;
}

int RecordingHost::writtenTime() {
    EnterCriticalSection(&state_->lock);
    log(Call::OutGetWrittenTime);
    int t = state_->behaviour.writtenTimeMs;
    LeaveCriticalSection(&state_->lock);
    return t;
}

void RecordingHost::setInfo(int bitrate, int srate, int stereo, int synched) {
    EnterCriticalSection(&state_->lock);
    log(Call::SetInfo, bitrate, srate, stereo, synched);
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::savsaInit(int latency, int srate) {
    EnterCriticalSection(&state_->lock);
    log(Call::SAVSAInit, latency, srate);
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::savsaDeInit() {
    EnterCriticalSection(&state_->lock);
    log(Call::SAVSADeInit);
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::saAddPcm(const void* data, int channels, int bits, int timestamp) {
    EnterCriticalSection(&state_->lock);
    log(Call::SAAddPCMData, channels, bits, timestamp);
    // Copies a full block whatever channels and bits say, so the caller's buffer must hold at
    // least 2304 bytes.
    std::memcpy(state_->saBlock, data, kBlockBytes);
    state_->saPointer = data;
    state_->saValid = true;
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::vsaAddPcm(const void* data, int channels, int bits, int timestamp) {
    EnterCriticalSection(&state_->lock);
    log(Call::VSAAddPCMData, channels, bits, timestamp);
    // Expects the same buffer with the same bytes that saAddPcm has just been given.
    if (!state_->saValid || data != state_->saPointer ||
        std::memcmp(state_->saBlock, data, kBlockBytes) != 0) {
        ++state_->mismatches;
        // With the block dropped, a non-empty write that follows without DSP counts as well.
        // Leaving out one saAddPcm before such a pair therefore gives two mismatches.
        state_->saValid = false;
    }
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::vsaSetInfo(int srate, int channels) {
    EnterCriticalSection(&state_->lock);
    log(Call::VSASetInfo, srate, channels);
    LeaveCriticalSection(&state_->lock);
}

void RecordingHost::other(Call call) {
    EnterCriticalSection(&state_->lock);
    log(call);
    LeaveCriticalSection(&state_->lock);
}

int RecordingHost::dspIsActive() {
    EnterCriticalSection(&state_->lock);
    int active = state_->behaviour.dspActive ? 1 : 0;
    log(Call::DspIsActive, active);
    LeaveCriticalSection(&state_->lock);
    return active;
}

int RecordingHost::dspDoSamples(short* samples, int frames, int bits, int channels, int srate) {
    EnterCriticalSection(&state_->lock);
    log(Call::DspDoSamples, frames, bits, channels, srate);
    // What follows touches only the caller's buffer, so the lock is not needed for it.
    LeaveCriticalSection(&state_->lock);
    // Other formats and sizes come back unchanged with their own frame count. Within the limits
    // the buffer needs room for twice the frames: 576 in, 1152 out, 4608 bytes.
    if (bits != 16 || channels != 2 || frames <= 0 || frames > 576) {
        return frames;
    }
    // Every frame twice: the block grows to twice its frames in place.
    for (int frame = frames - 1; frame >= 0; --frame) {
        // Going from the last frame down keeps unread frames intact: frame 1 is written to places
        // 2 and 3 while frame 0 still waits. Both samples are read before any is written, because
        // frame 0 lands on itself.
        short left = samples[2 * frame];
        short right = samples[2 * frame + 1];
        samples[4 * frame] = left;
        samples[4 * frame + 1] = right;
        samples[4 * frame + 2] = left;
        samples[4 * frame + 3] = right;
    }
    return 2 * frames;
}

} // namespace ombrel::wintest
