// SPDX-License-Identifier: MIT
#include "sequencer/effects/VibratoVolumeSlideEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void VibratoVolumeSlideEffect::begin(int32_t param, int32_t, int32_t cellPeriod, int32_t) {
    slide = decodeVolumeSlide(param);
    beginVibrato(*mixer, 0, track, cellPeriod);
}

void VibratoVolumeSlideEffect::tick(int32_t, int32_t) {
    stepVibrato(*mixer, track);
    mixer->voices[track].slideVolume(slide);
}

void VibratoVolumeSlideEffect::tickTimes(int32_t count) {
    stepVibrato(*mixer, track, count);
}

void VibratoVolumeSlideEffect::end() {
    endVibrato(*mixer, track);
}

} // namespace ombrel
