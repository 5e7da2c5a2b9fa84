// SPDX-License-Identifier: MIT
#include "sequencer/effects/FineVolSlideUpEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void FineVolSlideUpEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    mixer->voices[track].slideVolume(param);
}

} // namespace ombrel
