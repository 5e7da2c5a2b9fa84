// SPDX-License-Identifier: MIT
#include "sequencer/effects/PanoramicEffect.h"

#include "mixer/Voice.h"
#include "sequencer/StateMachine.h"

namespace ombrel {

void PanoramicEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    if (sequencer->tracksPanned()) {
        voice->setPan(param * 120 / 85 + 76);
    }
}

} // namespace ombrel
