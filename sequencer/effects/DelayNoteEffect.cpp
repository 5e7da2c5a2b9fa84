// SPDX-License-Identifier: MIT
#include "sequencer/effects/DelayNoteEffect.h"

#include "sequencer/StateMachine.h"

namespace ombrel {

void DelayNoteEffect::begin(int32_t param, int32_t, int32_t rowCellPeriod, int32_t) {
    delayTicks = param;
    counter = 0;
    cellPeriod = rowCellPeriod;
    if (param == 0 && cellPeriod > 0) {
        sequencer->triggerDelayedNote(track);
    }
}

void DelayNoteEffect::tick(int32_t, int32_t) {
    counter += 1;
    if (counter == delayTicks && cellPeriod > 0) {
        sequencer->triggerDelayedNote(track);
    }
}

} // namespace ombrel
