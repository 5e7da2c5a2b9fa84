// SPDX-License-Identifier: MIT
#include "sequencer/effects/JumpToPatternEffect.h"

#include "loader/DigitalTrackerModule.h"
#include "sequencer/StateMachine.h"

namespace ombrel {

void JumpToPatternEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    const int32_t positions = sequencer->module() != nullptr ? sequencer->module()->positionCount : 0;
    sequencer->playFlow(RowFlow::jump(param, positions));
}

} // namespace ombrel
