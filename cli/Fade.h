// SPDX-License-Identifier: MIT
#pragma once

// A fade-out over the last stretch of song time before an end: frames at
// song time t in [end - length, end) are scaled by (end - t) / length, in
// 1/65536 steps; frames at or past the end are silent.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ombrel::cli {

struct Fade {
    double endMs = 0.0;
    double lengthMs = 0.0; // 0: no fade
    int rate = 44100;

    bool active() const { return lengthMs > 0.0; }

    // The gain of the frame at song time `ms`, 0..65536.
    int32_t gainAt(double ms) const {
        if (!active() || ms < endMs - lengthMs) {
            return 65536;
        }
        const double left = std::clamp((endMs - ms) / lengthMs, 0.0, 1.0);
        return static_cast<int32_t>(left * 65536.0);
    }

    // Scales `frames` interleaved stereo frames that start at song time
    // `startMs`.
    template <class Sample>
    void apply(Sample* samples, size_t frames, double startMs) const {
        if (!active() || startMs + static_cast<double>(frames) * 1000.0 / rate < endMs - lengthMs) {
            return;
        }
        for (size_t i = 0; i < frames; ++i) {
            const int32_t gain = gainAt(startMs + static_cast<double>(i) * 1000.0 / rate);
            if (gain >= 65536) {
                continue;
            }
            for (int c = 0; c < 2; ++c) {
                Sample& s = samples[2 * i + static_cast<size_t>(c)];
                if constexpr (sizeof(Sample) == 2) {
                    s = static_cast<Sample>((static_cast<int32_t>(s) * gain) / 65536);
                } else {
                    s = static_cast<Sample>(s * (static_cast<float>(gain) / 65536.0f));
                }
            }
        }
    }
};

} // namespace ombrel::cli
