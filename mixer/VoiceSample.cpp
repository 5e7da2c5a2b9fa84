#include "mixer/VoiceSample.h"

#include "loader/Rounding.h"
#include "mixer/Periods.h"

#include <algorithm>
#include <limits>

namespace ombrel {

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
