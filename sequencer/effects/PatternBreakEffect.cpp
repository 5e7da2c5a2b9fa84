// SPDX-License-Identifier: MIT
#include "sequencer/effects/PatternBreakEffect.h"

#include "sequencer/StateMachine.h"

namespace ombrel {

void PatternBreakEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
        // Two decimal digits; nibbles above 9 count at face value.
    sequencer->breakRow = ((param >> 4) & 15) * 10 + (param & 15);
    if (!sequencer->jumpPending) {
        sequencer->jumpPosition = sequencer->position + 1;
    }
    sequencer->breakPending = true;
    sequencer->loopActive = false;
    sequencer->loopCount = 0;
    sequencer->loopRow = 0;
}

} // namespace ombrel
