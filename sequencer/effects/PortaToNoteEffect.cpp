// SPDX-License-Identifier: MIT
#include "sequencer/effects/PortaToNoteEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaToNoteEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    if ((param & 255) != 0) {
        mixer->sequencer.setPortaSpeed(track, param & 255);
    }
}

void PortaToNoteEffect::tick(int32_t, int32_t) {
    stepPortaToNote(*mixer, track);
}

void PortaToNoteEffect::tickTimes(int32_t count) {
    stepPortaToNote(*mixer, track, count);
}

} // namespace ombrel
