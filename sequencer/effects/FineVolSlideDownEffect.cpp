// SPDX-License-Identifier: MIT
#include "sequencer/effects/FineVolSlideDownEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void FineVolSlideDownEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    mixer->voices[track].slideVolume(-param);
}

} // namespace ombrel
