// SPDX-License-Identifier: MIT
#include "sequencer/effects/VolumeEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void VolumeEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    mixer->voices[track].setVolume(param);
}

} // namespace ombrel
