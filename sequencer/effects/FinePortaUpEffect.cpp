// SPDX-License-Identifier: MIT
#include "sequencer/effects/FinePortaUpEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void FinePortaUpEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    mixer->voices[track].slidePeriod(-param, mixer->mixRate);
}

} // namespace ombrel
