// SPDX-License-Identifier: MIT
#include "sequencer/effects/TremoloEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void TremoloEffect::begin(int32_t param, int32_t, int32_t cellPeriod, int32_t) {
    beginTremolo(*mixer, param, track, cellPeriod);
}

void TremoloEffect::tick(int32_t, int32_t) {
    stepTremolo(*mixer, track);
}

void TremoloEffect::end() {
    endTremolo(*mixer, track);
}

} // namespace ombrel
