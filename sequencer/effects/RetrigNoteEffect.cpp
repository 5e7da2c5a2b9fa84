// SPDX-License-Identifier: MIT
#include "sequencer/effects/RetrigNoteEffect.h"

#include "mixer/Voice.h"

namespace ombrel {

void RetrigNoteEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    interval = param;
    counter = 0;
}

void RetrigNoteEffect::tick(int32_t, int32_t) {
    counter += 1;
    if (counter == interval) {
        voice->setOffset(0);
        counter = 0;
    }
}

} // namespace ombrel
