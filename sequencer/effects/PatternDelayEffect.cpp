// SPDX-License-Identifier: MIT
#include "sequencer/effects/PatternDelayEffect.h"

#include "sequencer/StateMachine.h"

namespace ombrel {

void PatternDelayEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    sequencer->playFlow(RowFlow::patternDelay(param));
}

} // namespace ombrel
