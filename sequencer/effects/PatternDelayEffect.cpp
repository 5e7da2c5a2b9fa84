// SPDX-License-Identifier: MIT
#include "sequencer/effects/PatternDelayEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void PatternDelayEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    mixer->sequencer.setPatternDelay(param);
}

} // namespace ombrel
