// SPDX-License-Identifier: MIT
#include "sequencer/effects/VibratoEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void VibratoEffect::begin(int32_t param, int32_t, int32_t cellPeriod, int32_t) {
    beginVibrato(*mixer, param, track, cellPeriod);
}

void VibratoEffect::tick(int32_t, int32_t) {
    stepVibrato(*mixer, track);
}

void VibratoEffect::tickTimes(int32_t count) {
    stepVibrato(*mixer, track, count);
}

void VibratoEffect::end() {
    endVibrato(*mixer, track);
}

} // namespace ombrel
