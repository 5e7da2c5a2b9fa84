// SPDX-License-Identifier: MIT
#include "sequencer/effects/FineVolSlideUpEffect.h"

#include "mixer/Voice.h"

namespace ombrel {

void FineVolSlideUpEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    voice->slideVolume(param);
}

} // namespace ombrel
