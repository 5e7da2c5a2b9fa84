// SPDX-License-Identifier: MIT
#pragma once

#include "mixer/Periods.h"
#include "mixer/SampleElements.h"

#include <algorithm>
#include <cstdint>

namespace ombrel {

// The playback state of one sample on a voice. Copied whole when a voice
// starts a cross-fade.
struct VoiceSample {
    // Stores the period, limited to kMinPeriod..kMaxPeriod, and computes the
    // 20.12 step for the given output rate (0 at a rate of 0 or below: a
    // length computation renders nothing).
    void setPeriod(int32_t newPeriod, int32_t mixRate) {
        period = std::clamp(newPeriod, kMinPeriod, kMaxPeriod);
        if (mixRate <= 0) {
            step = 0;
            return;
        }
        computeStep(mixRate);
    }

    const uint8_t* data = nullptr; // not owned; null is silence
    int32_t length = 0;            // elements (bytes for 8-bit, words for 16-bit)
    int32_t loopStart = 0;         // elements
    int32_t loopLength = 0;        // elements; below 2: no loop
    int32_t sampleRate = kBaseSampleRate;
    int32_t bits = 8;              // 8 or 16; anything else is silence
    int32_t stereoSide = 0;        // 0 mono, 1 even elements, 2 odd elements
    int32_t step = 0;              // 20.12 advance per output frame
    int64_t position = 0;          // 20.12 frames; wide so it never overflows
    int32_t rampState = 0;         // 2 while a volume ramp runs
    int32_t targetVolume = 0;      // 0..16384
    int32_t volume = 0;            // 0..16384, the volume in use
    int32_t rampStartVolume = 0;
    int32_t rampCount = 0;         // 0..89
    int32_t period = 428;          // always within kMinPeriod..kMaxPeriod

    // setPeriod's memory of the Amiga clock at the sample's rate, kept for
    // the rate it was computed for.
    int32_t clockSampleRate = 0;
    int64_t clockAtRate = 0;

    // Whether the sample gives a value at its position: it has data of 8 or
    // 16 bits and the position lies within it. When it does not, it is
    // silent and stays as it is until it is started again.
    bool playable() const {
        if (data == nullptr || (bits != 8 && bits != 16) || position < 0) {
            return false;
        }
        return elementOfFrame(stereoSide, position >> 12) < length;
    }

    bool operator==(const VoiceSample&) const = default;

private:
    void computeStep(int32_t mixRate);
};

} // namespace ombrel
