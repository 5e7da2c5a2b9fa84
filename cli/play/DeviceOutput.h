// SPDX-License-Identifier: MIT
#pragma once

// The sound-device output of `ombrel play`: the player writes PCM into a
// ring buffer, and a device thread of our
// own drains it into the sound device, applying volume and pan. Times come
// from the frames written and the frames the device has played.

#include "cli/platform/SoundDevice.h"
#include "cli/play/OutputClock.h"
#include "cli/play/RingBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ombrel::cli {

class DeviceOutput {
public:
    // The ring buffer holds this much audio unless Open asks for more.
    static constexpr int kDefaultBufferMs = 500;
    static constexpr int kMaxBufferMs = 10000;

    DeviceOutput() = default;
    ~DeviceOutput();
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;

    // The sound device the next open() uses ("default" unless set).
    void setDeviceName(const std::string& name) { deviceName_ = name; }
    const std::string& deviceName() const { return deviceName_; }
    // Why the last open() failed.
    const std::string& lastError() const { return lastError_; }

    // Shaped as a media player's output: open, write, room, flush.
    int open(int rate, int channels, int bits, int bufferLenMs, int prebufferMs);
    void close();
    int write(const char* data, int length);
    int canWrite() const;
    int isPlaying() const;
    int pause(int pause);
    void setVolume(int volume);
    void setPan(int pan);
    void flush(int startMs);
    int outputTime() const { return clock_.outputMs(); }
    int writtenTime() const { return clock_.writtenMs(); }

    // Until the next flush(), canWrite() reports no room: a start time is
    // reached by a seek, and nothing before it is to be heard.
    void holdUntilFlush() { holding_ = true; }
    void releaseHold() { holding_ = false; }

    bool isOpen() const { return running_; }
    bool paused() const { return paused_.load(); }
    int volume() const { return volume_.load(); }
    int pan() const { return pan_.load(); }
    // The song time of the frame being heard now, without rounding.
    double exactOutputTime() const { return clock_.outputMsExact(); }
    const OutputClock& clock() const { return clock_; }
    // Scales interleaved 16-bit frames by a volume 0..255 (255: unchanged)
    // and a pan -128..127 (0: centre; towards one side fades the other out).
    static void scaleSamples(int16_t* samples, int frames, int channels, int volume, int pan);

    // Times the device ran dry and data came after (since open()).
    int underruns() const { return underruns_.load(); }

    // Latency of the device itself (not counting the ring buffer), ms.
    int deviceLatencyMs() const;

    // How open() starts the device thread; null: a std::thread. Tests make
    // it fail.
    using ThreadStarter = std::thread (*)(DeviceOutput* output);
    void setThreadStarter(ThreadStarter starter) { threadStarter_ = starter; }

private:
    void run();
    void notePlayed();

    std::string deviceName_ = "default";
    std::string lastError_;
    std::unique_ptr<SoundDevice> device_;
    std::unique_ptr<RingBuffer> ring_;
    OutputClock clock_;
    int channels_ = 2;
    int frameBytes_ = 4;

    std::thread thread_;
    ThreadStarter threadStarter_ = nullptr;
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> holding_{false};
    std::atomic<int> volume_{255};
    std::atomic<int> pan_{0};
    std::atomic<int> underruns_{0};

    // Frames handed to the device since the last restart (device thread).
    int64_t sentFrames_ = 0;

    // A flush request is carried out by the device thread, which owns the
    // consumer side of the ring; the caller waits for it.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    bool flushRequested_ = false;
    int flushStartMs_ = 0;
};

} // namespace ombrel::cli
