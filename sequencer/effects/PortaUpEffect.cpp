// SPDX-License-Identifier: MIT
#include "sequencer/effects/PortaUpEffect.h"

#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaUpEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    speed = param & 255;
}

void PortaUpEffect::tick(int32_t, int32_t) {
    slidePeriod(*this, -speed);
}

void PortaUpEffect::tickTimes(int32_t count) {
    slidePeriod(*this, -speed, count);
}

} // namespace ombrel
