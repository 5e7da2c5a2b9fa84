// SPDX-License-Identifier: MIT
#include "sequencer/effects/FinePortaDownEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void FinePortaDownEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    mixer->voices[track].slidePeriod(param, mixer->mixRate);
}

} // namespace ombrel
