// SPDX-License-Identifier: MIT
#include "sequencer/effects/PanoramicEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void PanoramicEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    if (mixer->panoramic) {
        mixer->voices[track].setPan(param * 120 / 85 + 76);
    }
}

} // namespace ombrel
