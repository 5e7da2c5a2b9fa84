// SPDX-License-Identifier: MIT
#include "cli/play/OutputClock.h"

#include <algorithm>

namespace ombrel::cli {

void OutputClock::configure(int rate, int frameBytes) {
    rate_ = rate > 0 ? rate : 44100;
    frameBytes_ = frameBytes > 0 ? frameBytes : 4;
    restart(0);
}

void OutputClock::restart(int startMs) {
    writtenBytes_.store(0);
    playedFrames_.store(0);
    startMs_.store(startMs);
}

void OutputClock::addWritten(int64_t bytes) {
    if (bytes > 0) {
        writtenBytes_.fetch_add(bytes);
    }
}

void OutputClock::setPlayedFrames(int64_t frames) {
    // The cap keeps output time from passing the audio supplied. A failed exchange reloads
    // current, so the loop ends once another thread has stored an equal or larger count.
    const int64_t limited = std::min(frames, writtenFrames());
    int64_t current = playedFrames_.load();
    while (limited > current && !playedFrames_.compare_exchange_weak(current, limited)) {
    }
}

int64_t OutputClock::writtenFrames() const { return writtenBytes_.load() / frameBytes_; }

int64_t OutputClock::playedFrames() const { return playedFrames_.load(); }

int64_t OutputClock::pendingFrames() const {
    // Played first: it never passes the written count, which only grows
    // until the next restart.
    const int64_t played = playedFrames();
    const int64_t written = writtenFrames();
    return std::max<int64_t>(written - played, 0);
}

// Multiplying first keeps the fraction: 441 frames at 44100 Hz give 10 ms, where dividing first
// would give 0.
int64_t OutputClock::framesToMs(int64_t frames) const { return frames * 1000 / rate_; }

int OutputClock::writtenMs() const {
    return static_cast<int>(startMs_.load() + framesToMs(writtenFrames()));
}

int OutputClock::outputMs() const {
    return static_cast<int>(startMs_.load() + framesToMs(playedFrames()));
}

double OutputClock::outputMsExact() const {
    return startMs_.load() + static_cast<double>(playedFrames()) * 1000.0 / rate_;
}

} // namespace ombrel::cli
