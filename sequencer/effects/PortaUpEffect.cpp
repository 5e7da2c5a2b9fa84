#include "sequencer/effects/PortaUpEffect.h"

#include "mixer/Mixer.h"
#include "mixer/Periods.h"

#include <algorithm>

namespace ombrel {

void PortaUpEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    speed = param & 255;
}

void PortaUpEffect::tick(int32_t, int32_t) {
    mixer->voices[track].slidePeriod(-speed, mixer->mixRate);
}

void PortaUpEffect::tickInLengthRun(int32_t count) {
    // Every step slides the same way and the voice limits each result to
    // its range, which a slide in one direction only reaches at its end:
    // the slides add up.
    const int64_t total = static_cast<int64_t>(speed) * count;
    const auto slide = static_cast<int32_t>(-std::clamp<int64_t>(total, -kMaxPeriod, kMaxPeriod));
    mixer->voices[track].slidePeriod(slide, mixer->mixRate);
}

} // namespace ombrel
