// SPDX-License-Identifier: MIT
#include "sequencer/effects/PortaVolumeSlideEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaVolumeSlideEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    slide = decodeVolumeSlide(param);
}

void PortaVolumeSlideEffect::tick(int32_t, int32_t) {
    mixer->voices[track].slideVolume(slide);
    stepPortaToNote(*mixer, track);
}

void PortaVolumeSlideEffect::tickTimes(int32_t count) {
    stepPortaToNote(*mixer, track, count);
}

} // namespace ombrel
