// SPDX-License-Identifier: MIT
#pragma once

// The sound device on POSIX: one ALSA playback stream. A device that consumes data without a clock of its own
// (ALSA's "null" device) is paced by the real clock, so that it plays, waits
// and pauses the way a sound card does.

#include "cli/platform/SoundDevice.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace ombrel::cli {

class AlsaDevice final : public SoundDevice {
public:
    // The playback devices ALSA knows of.
    static std::vector<Entry> list();

    AlsaDevice() = default;
    ~AlsaDevice() override;
    AlsaDevice(const AlsaDevice&) = delete;
    AlsaDevice& operator=(const AlsaDevice&) = delete;

    bool open(const std::string& name, int rate, int channels, std::string& error) override;
    void close() override;
    bool isOpen() const override { return pcm_ != nullptr; }

    int rate() const override { return rate_; }
    int bufferFrames() const override { return bufferFrames_; }
    int periodFrames() const override { return periodFrames_; }

    bool write(const int16_t* frames, int count) override;
    int delay() override;
    void kick() override;
    void pause(bool pause) override;
    void drop() override;

private:
    void advancePacer();

    snd_pcm_t* pcm_ = nullptr;
    int rate_ = 44100;
    int channels_ = 2;
    int bufferFrames_ = 0;
    int periodFrames_ = 0;
    bool hardwarePaused_ = false;
    bool droppedForPause_ = false;

    // The clock model of a paced device: frames queued in its imaginary
    // buffer, drained at `rate_` frames per second of real time.
    bool paced_ = false;
    bool pacerPaused_ = false;
    double pacedQueued_ = 0.0;
    std::chrono::steady_clock::time_point pacedLast_{};
};

} // namespace ombrel::cli
