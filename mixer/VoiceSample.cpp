#include "mixer/VoiceSample.h"

#include "loader/Rounding.h"
#include "mixer/Periods.h"

#include <algorithm>
#include <limits>

namespace ombrel {

void VoiceSample::setPeriod(int32_t newPeriod, int32_t mixRate) {
    period = std::clamp(newPeriod, kMinPeriod, kMaxPeriod);
    const int64_t clockAtRate = roundHalfUp(sampleRate / static_cast<double>(kBaseSampleRate) * kAmigaClock);
    const int64_t frequency = clockAtRate / (2 * static_cast<int64_t>(period));
    if (mixRate <= 0) {
        step = 0;
        return;
    }
    // The 64-bit product gives the same step as 32-bit arithmetic wherever
    // that does not overflow; beyond it the step is limited.
    const int64_t wide = frequency * 4096 / mixRate;
    step = static_cast<int32_t>(std::clamp<int64_t>(wide, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace ombrel
