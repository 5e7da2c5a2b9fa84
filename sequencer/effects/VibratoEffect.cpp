// SPDX-License-Identifier: MIT
#include "sequencer/effects/VibratoEffect.h"

#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void VibratoEffect::begin(int32_t param, int32_t, int32_t cellPeriod, int32_t) {
    beginVibrato(*this, param, cellPeriod);
}

void VibratoEffect::tick(int32_t, int32_t) {
    stepVibrato(*this);
}

void VibratoEffect::tickTimes(int32_t count) {
    stepVibrato(*this, count);
}

void VibratoEffect::end() {
    endVibrato(*this);
}

} // namespace ombrel
