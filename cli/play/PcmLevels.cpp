// SPDX-License-Identifier: MIT
#include "cli/play/PcmLevels.h"

#include <algorithm>
#include <cstdlib>

namespace ombrel::cli {

namespace {
constexpr size_t kHistory = 256; // blocks of 13 ms: more than the ring buffer holds
}

PcmLevels::PcmLevels() : history_(kHistory) {}

void PcmLevels::add(const void* pcm, int channels, int bits, int timestampMs, int frames) {
    if (pcm == nullptr || bits != 16 || channels < 1 || frames <= 0) {
        return;
    }
    const auto* samples = static_cast<const int16_t*>(pcm);
    int left = 0;
    int right = 0;
    for (int i = 0; i < frames; ++i) {
        // Widened to int, -32768 has a valid absolute value; the 32768 is cut to 1.0 below.
        left = std::max(left, std::abs(static_cast<int>(samples[i * channels])));
        const int r = channels > 1 ? samples[i * channels + 1] : samples[i * channels];
        right = std::max(right, std::abs(r));
    }
    Level level{timestampMs, std::min(1.0, left / 32767.0), std::min(1.0, right / 32767.0)};
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ > 0) {
        const Level& last = history_[(next_ + kHistory - 1) % kHistory];
        if (last.timestampMs == timestampMs) {
            return;
        }
    }
    history_[next_] = level;
    next_ = (next_ + 1) % kHistory;
    count_ = std::min(count_ + 1, kHistory);
}

void PcmLevels::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
    next_ = 0;
}

PcmLevels::Level PcmLevels::at(int ms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Walks from newest to oldest. With next_ at 0 the first slot read is 255; a time before all
    // kept blocks falls through to silence.
    for (size_t i = 0; i < count_; ++i) {
        const Level& level = history_[(next_ + kHistory - 1 - i) % kHistory];
        if (level.timestampMs <= ms) {
            return level;
        }
    }
    return Level{ms, 0.0, 0.0};
}

} // namespace ombrel::cli
