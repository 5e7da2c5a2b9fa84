// SPDX-License-Identifier: MIT
#include "sequencer/effects/PortaDownEffect.h"

#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaDownEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    // The low eight bits count, so the speed lies within 0 to 255. A parameter of 0 stores 0 and
    // does not bring back an earlier speed.
    speed = param & 255;
}

void PortaDownEffect::tick(int32_t, int32_t) {
    slidePeriod(*this, speed);
}

void PortaDownEffect::tickTimes(int32_t count) {
    slidePeriod(*this, speed, count);
}

} // namespace ombrel
