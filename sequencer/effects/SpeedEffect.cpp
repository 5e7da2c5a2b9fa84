// SPDX-License-Identifier: MIT
#include "sequencer/effects/SpeedEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void SpeedEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    mixer->sequencer.setSpeedOrTempo(param);
}

} // namespace ombrel
