// SPDX-License-Identifier: MIT
#pragma once

// The time accounting of an output: how much audio was written to it and
// how much the device has played, counted in frames from the last restart,
// and turned into song time in milliseconds from the time given at that
// restart. The writer side calls addWritten(), the device side
// setPlayedFrames(); any thread may read the times.

#include <atomic>
#include <cstdint>

namespace ombrel::cli {

class OutputClock {
public:
    OutputClock() = default;

    // Sets the format; also restarts at 0 ms.
    void configure(int rate, int frameBytes);
    int rate() const { return rate_; }
    int frameBytes() const { return frameBytes_; }

    // Forgets everything written and played; times count on from `startMs`.
    void restart(int startMs);

    void addWritten(int64_t bytes);
    // The number of frames the device has played since the restart. Kept
    // monotonic and never beyond the frames written.
    void setPlayedFrames(int64_t frames);

    int64_t writtenFrames() const;
    int64_t playedFrames() const;
    // Frames written but not yet played; never negative.
    int64_t pendingFrames() const;

    // start + written frames (or played frames) in ms, rounded down.
    int writtenMs() const;
    int outputMs() const;
    // The same without rounding, for displays that follow the song closely.
    double outputMsExact() const;

private:
    int64_t framesToMs(int64_t frames) const;

    int rate_ = 44100;
    int frameBytes_ = 4;
    std::atomic<int> startMs_{0};
    std::atomic<int64_t> writtenBytes_{0};
    std::atomic<int64_t> playedFrames_{0};
};

} // namespace ombrel::cli
