// SPDX-License-Identifier: MIT
#include "sequencer/effects/PortaDownEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaDownEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    speed = param & 255;
}

void PortaDownEffect::tick(int32_t, int32_t) {
    slidePeriod(*mixer, track, speed);
}

void PortaDownEffect::tickTimes(int32_t count) {
    slidePeriod(*mixer, track, speed, count);
}

} // namespace ombrel
