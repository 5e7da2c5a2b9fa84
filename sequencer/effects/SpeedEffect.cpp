// SPDX-License-Identifier: MIT
#include "sequencer/effects/SpeedEffect.h"

#include "sequencer/StateMachine.h"

namespace ombrel {

void SpeedEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    sequencer->playFlow(RowFlow::speedOrTempo(param));
}

} // namespace ombrel
