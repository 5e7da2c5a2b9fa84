// SPDX-License-Identifier: MIT
#include "sequencer/effects/PatternLoopEffect.h"

#include "sequencer/StateMachine.h"

namespace ombrel {

void PatternLoopEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    sequencer->playFlow(RowFlow::patternLoop(param));
}

} // namespace ombrel
