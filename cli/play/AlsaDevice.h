// SPDX-License-Identifier: MIT
#pragma once

// One ALSA playback stream of interleaved signed 16-bit frames, written
// from one thread. A device that consumes data without a clock of its own
// (ALSA's "null" device) is paced by the real clock, so that it plays, waits
// and pauses the way a sound card does.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace ombrel::cli {

class AlsaDevice {
public:
    struct Entry {
        std::string name;
        std::string description;
    };
    // The playback devices ALSA knows of.
    static std::vector<Entry> list();

    AlsaDevice() = default;
    ~AlsaDevice();
    AlsaDevice(const AlsaDevice&) = delete;
    AlsaDevice& operator=(const AlsaDevice&) = delete;

    // Opens `name` for `rate` Hz and `channels` interleaved 16-bit channels.
    // On failure returns false with the reason in `error`.
    bool open(const std::string& name, int rate, int channels, std::string& error);
    void close();
    bool isOpen() const { return pcm_ != nullptr; }

    int rate() const { return rate_; }
    int bufferFrames() const { return bufferFrames_; }
    int periodFrames() const { return periodFrames_; }
    bool paced() const { return paced_; }

    // Queues `count` frames, waiting while the device buffer is full.
    // Returns false when the device has failed for good.
    bool write(const int16_t* frames, int count);
    // Frames queued on the device and not yet heard.
    int delay();
    // Starts a device that holds fewer frames than its start threshold.
    void kick();
    void pause(bool pause);
    // Drops the queued frames; the device takes new frames afterwards.
    void drop();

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
