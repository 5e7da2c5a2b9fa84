// SPDX-License-Identifier: MIT
#include "sequencer/effects/VolumeSlideEffect.h"

#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void VolumeSlideEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    slide = decodeVolumeSlide(param);
}

void VolumeSlideEffect::tick(int32_t, int32_t) {
    voice->slideVolume(slide);
}

} // namespace ombrel
