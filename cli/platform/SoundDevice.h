// SPDX-License-Identifier: MIT
#pragma once

// One playback stream of the sound device: interleaved signed 16-bit frames,
// written from one thread. On POSIX it is ALSA (in the tool's media module).

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::cli {

// The system's sound interface, as the help names it.
#ifdef _WIN32
inline constexpr char kSoundSystem[] = "WinMM";
#else
inline constexpr char kSoundSystem[] = "ALSA";
#endif

class SoundDevice {
public:
    struct Entry {
        std::string name;
        std::string description;
    };

    virtual ~SoundDevice() = default;

    // Opens the device of that name for `rate` Hz and `channels`
    // interleaved 16-bit channels. False with the system's reason.
    virtual bool open(const std::string& name, int rate, int channels, std::string& error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual int rate() const = 0;
    virtual int bufferFrames() const = 0;
    virtual int periodFrames() const = 0;

    // Queues `count` frames, waiting while the device buffer is full.
    // False when the device has failed for good.
    virtual bool write(const int16_t* frames, int count) = 0;
    // Frames queued on the device and not yet heard.
    virtual int delay() = 0;
    // Starts a device that holds fewer frames than its start threshold.
    virtual void kick() = 0;
    virtual void pause(bool pause) = 0;
    // Drops the queued frames; the device takes new frames afterwards.
    virtual void drop() = 0;
};

} // namespace ombrel::cli
