// SPDX-License-Identifier: MIT
#include "sequencer/effects/VolumeEffect.h"

#include "mixer/Voice.h"

namespace ombrel {

void VolumeEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    voice->setVolume(param);
}

} // namespace ombrel
