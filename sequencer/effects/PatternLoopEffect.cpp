// SPDX-License-Identifier: MIT
#include "sequencer/effects/PatternLoopEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void PatternLoopEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    if (param == 0) {
        mixer->sequencer.markLoopStart();
    } else {
        mixer->sequencer.loopBack(param);
    }
}

} // namespace ombrel
