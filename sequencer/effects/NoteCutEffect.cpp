// SPDX-License-Identifier: MIT
#include "sequencer/effects/NoteCutEffect.h"

#include "mixer/Voice.h"

namespace ombrel {

void NoteCutEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    cutTick = param;
    counter = 0;
    if (param == 0) {
        voice->setVolume(0);
    }
}

void NoteCutEffect::tick(int32_t, int32_t) {
    counter += 1;
    if (counter == cutTick) {
        voice->setVolume(0);
    }
}

} // namespace ombrel
