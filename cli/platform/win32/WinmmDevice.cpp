// SPDX-License-Identifier: MIT
#include "cli/platform/win32/WinmmDevice.h"

#include "platform/win32/Win32Text.h"

#include <algorithm>
#include <cstring>

namespace ombrel::cli {

namespace {

// Blocks of 20 ms: six of them keep pause and seek quick and the stream
// whole on a busy machine.
constexpr int kBlocksPerSecond = 50;

std::string waveError(MMRESULT result) {
    wchar_t text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR || text[0] == 0) {
        return "sound device error " + std::to_string(result);
    }
    std::string message = platform::narrow(text);
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// The device of that name: "default", a number among `ombrel devices`, or
// its name (in any case). False when there is none.
bool deviceId(const std::string& name, UINT& id) {
    if (name.empty() || name == "default") {
        id = WAVE_MAPPER;
        return true;
    }
    const UINT count = waveOutGetNumDevs();
    if (name.find_first_not_of("0123456789") == std::string::npos && name.size() < 6) {
        id = static_cast<UINT>(std::stoul(name));
        return id < count;
    }
    for (UINT i = 0; i < count; ++i) {
        WAVEOUTCAPSW caps{};
        if (waveOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            CompareStringOrdinal(platform::widen(name).c_str(), -1, caps.szPname, -1, TRUE) == CSTR_EQUAL) {
            id = i;
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<SoundDevice::Entry> WinmmDevice::list() {
    std::vector<Entry> entries{{"default", "the system's default output (the sound mapper)"}};
    const UINT count = waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEOUTCAPSW caps{};
        if (waveOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR) {
            entries.push_back({platform::narrow(caps.szPname), "output device " + std::to_string(i)});
        }
    }
    return entries;
}

WinmmDevice::~WinmmDevice() { close(); }

bool WinmmDevice::open(const std::string& name, int rate, int channels, std::string& error) {
    close();
    UINT id = 0;
    if (!deviceId(name, id)) {
        error = "no such device (see 'ombrel devices')";
        return false;
    }
    rate_ = rate;
    channels_ = channels;
    periodFrames_ = std::max(64, rate / kBlocksPerSecond);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const MMRESULT result = waveOutOpen(&wave_, id, &format, reinterpret_cast<DWORD_PTR>(event_), 0, CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        wave_ = nullptr;
        error = waveError(result);
        close();
        return false;
    }
    for (Block& block : blocks_) {
        block.samples.assign(static_cast<size_t>(periodFrames_) * channels_, 0);
        block.header = WAVEHDR{};
        block.header.lpData = reinterpret_cast<LPSTR>(block.samples.data());
        block.header.dwBufferLength = static_cast<DWORD>(block.samples.size() * sizeof(int16_t));
        waveOutPrepareHeader(wave_, &block.header, sizeof block.header);
        block.queued = false;
    }
    // Held until its blocks are queued (see write), so that it starts
    // with all of them ahead of it.
    waveOutPause(wave_);
    started_ = false;
    next_ = 0;
    written_ = 0;
    return true;
}

void WinmmDevice::start() {
    if (wave_ != nullptr && !started_) {
        waveOutRestart(wave_);
        started_ = true;
    }
}

void WinmmDevice::close() {
    if (wave_ != nullptr) {
        waveOutReset(wave_);
        for (Block& block : blocks_) {
            waveOutUnprepareHeader(wave_, &block.header, sizeof block.header);
            block.queued = false;
        }
        waveOutClose(wave_);
        wave_ = nullptr;
    }
    if (event_ != nullptr) {
        CloseHandle(event_);
        event_ = nullptr;
    }
}

bool WinmmDevice::waitForBlock(Block& block) {
    // A device that hands no block back within a second has stopped.
    for (int waited = 0; block.queued && (block.header.dwFlags & WHDR_DONE) == 0; waited += 10) {
        if (waited >= 1000) {
            return false;
        }
        WaitForSingleObject(event_, 10);
    }
    block.queued = false;
    return true;
}

bool WinmmDevice::write(const int16_t* frames, int count) {
    if (wave_ == nullptr) {
        return false;
    }
    while (count > 0) {
        Block& block = blocks_[static_cast<size_t>(next_)];
        if (!waitForBlock(block)) {
            return false;
        }
        const int n = std::min(count, periodFrames_);
        std::memcpy(block.samples.data(), frames, static_cast<size_t>(n) * channels_ * sizeof(int16_t));
        block.header.dwBufferLength = static_cast<DWORD>(static_cast<size_t>(n) * channels_ * sizeof(int16_t));
        block.header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        if (waveOutWrite(wave_, &block.header, sizeof block.header) != MMSYSERR_NOERROR) {
            return false;
        }
        block.queued = true;
        written_ += static_cast<uint64_t>(n);
        next_ = (next_ + 1) % kBlocks;
        if (next_ == 0) {
            start(); // every block queued: none is free until it plays
        }
        frames += static_cast<size_t>(n) * channels_;
        count -= n;
    }
    return true;
}

int WinmmDevice::delay() {
    if (wave_ == nullptr) {
        return 0;
    }
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(wave_, &time, sizeof time) != MMSYSERR_NOERROR || time.wType != TIME_SAMPLES) {
        return 0;
    }
    const uint64_t played = time.u.sample;
    return played >= written_ ? 0 : static_cast<int>(std::min<uint64_t>(written_ - played, INT32_MAX));
}

void WinmmDevice::pause(bool pause) {
    if (wave_ == nullptr) {
        return;
    }
    if (pause) {
        waveOutPause(wave_);
    } else {
        waveOutRestart(wave_);
        started_ = true;
    }
}

void WinmmDevice::drop() {
    if (wave_ == nullptr) {
        return;
    }
    // Every block comes back marked done; the position starts again at 0.
    waveOutReset(wave_);
    for (Block& block : blocks_) {
        block.queued = false;
    }
    // Held again until its blocks are queued.
    waveOutPause(wave_);
    started_ = false;
    next_ = 0;
    written_ = 0;
}

} // namespace ombrel::cli
