// SPDX-License-Identifier: MIT
#include "mixer/VoiceSample.h"

#include "loader/Rounding.h"
#include "mixer/Periods.h"

#include <algorithm>
#include <array>
#include <limits>

namespace ombrel {

namespace {

// The frequency of every period at the base sample rate, where the clock is
// the Amiga clock itself: most samples play at that rate, and the quotient
// of the step's first division is then read instead of computed.
constexpr auto kBaseRateFrequencies = [] {
    std::array<int32_t, kMaxPeriod - kMinPeriod + 1> table{};
    for (int32_t p = kMinPeriod; p <= kMaxPeriod; ++p) {
        table[p - kMinPeriod] = kAmigaClock / (2 * p);
    }
    return table;
}();

} // namespace

void VoiceSample::computeStep(int32_t mixRate) {
    // The clock at the sample's rate changes only with the rate; effects set
    // periods on every tick.
    if (sampleRate != clockSampleRate) {
        clockSampleRate = sampleRate;
        clockAtRate = roundHalfUp(sampleRate / static_cast<double>(kBaseSampleRate) * kAmigaClock);
    }
    // 32-bit divisions where the values fit (the usual case, and the
    // quicker one); the 64-bit ones give the same results wherever 32-bit
    // arithmetic does not overflow, and beyond it the step is limited.
    if (clockAtRate == kAmigaClock && period >= kMinPeriod && period <= kMaxPeriod) {
        step = kBaseRateFrequencies[period - kMinPeriod] * 4096 / mixRate;
        return;
    }
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    if (clockAtRate >= -kInt32Max && clockAtRate <= kInt32Max) {
        const int32_t frequency = static_cast<int32_t>(clockAtRate) / (2 * period);
        if (frequency > -(1 << 19) && frequency < (1 << 19)) {
            step = frequency * 4096 / mixRate;
            return;
        }
    }
    const int64_t frequency = clockAtRate / (2 * static_cast<int64_t>(period));
    const int64_t wide = frequency * 4096 / mixRate;
    step = static_cast<int32_t>(std::clamp<int64_t>(wide, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace ombrel
