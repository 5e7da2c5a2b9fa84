// SPDX-License-Identifier: MIT
#include "sequencer/effects/TremoloEffect.h"

#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void TremoloEffect::begin(int32_t param, int32_t, int32_t cellPeriod, int32_t) {
    beginTremolo(*this, param, cellPeriod);
}

void TremoloEffect::tick(int32_t, int32_t) {
    stepTremolo(*this);
}

void TremoloEffect::end() {
    endTremolo(*this);
}

} // namespace ombrel
