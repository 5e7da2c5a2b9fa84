// SPDX-License-Identifier: MIT
#include "sequencer/effects/VibratoVolumeSlideEffect.h"

#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void VibratoVolumeSlideEffect::begin(int32_t param, int32_t, int32_t cellPeriod, int32_t) {
    slide = decodeVolumeSlide(param);
    beginVibrato(*this, 0, cellPeriod);
}

void VibratoVolumeSlideEffect::tick(int32_t, int32_t) {
    stepVibrato(*this);
    voice->slideVolume(slide);
}

void VibratoVolumeSlideEffect::tickTimes(int32_t count) {
    stepVibrato(*this, count);
}

void VibratoVolumeSlideEffect::end() {
    endVibrato(*this);
}

} // namespace ombrel
