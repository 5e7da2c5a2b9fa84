// SPDX-License-Identifier: MIT
#include "sequencer/effects/PortaToNoteEffect.h"

#include "sequencer/StateMachine.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaToNoteEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    if ((param & 255) != 0) {
        sequencer->setPortaSpeed(track, param & 255);
    }
}

void PortaToNoteEffect::tick(int32_t, int32_t) {
    stepPortaToNote(*this);
}

void PortaToNoteEffect::tickTimes(int32_t count) {
    stepPortaToNote(*this, count);
}

} // namespace ombrel
