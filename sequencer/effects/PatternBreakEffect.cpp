// SPDX-License-Identifier: MIT
#include "sequencer/effects/PatternBreakEffect.h"

#include "sequencer/StateMachine.h"

namespace ombrel {

void PatternBreakEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    sequencer->playFlow(RowFlow::patternBreak(param));
}

} // namespace ombrel
