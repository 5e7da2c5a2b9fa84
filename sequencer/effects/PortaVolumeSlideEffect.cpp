// SPDX-License-Identifier: MIT
#include "sequencer/effects/PortaVolumeSlideEffect.h"

#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaVolumeSlideEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    slide = decodeVolumeSlide(param);
}

void PortaVolumeSlideEffect::tick(int32_t, int32_t) {
    voice->slideVolume(slide);
    stepPortaToNote(*this);
}

void PortaVolumeSlideEffect::tickTimes(int32_t count) {
    stepPortaToNote(*this, count);
}

} // namespace ombrel
