// SPDX-License-Identifier: MIT
#include "sequencer/effects/FinePortaDownEffect.h"

#include "mixer/Voice.h"

namespace ombrel {

void FinePortaDownEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    voice->slidePeriod(param, rate());
}

} // namespace ombrel
