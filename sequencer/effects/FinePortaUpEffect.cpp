// SPDX-License-Identifier: MIT
#include "sequencer/effects/FinePortaUpEffect.h"

#include "mixer/Voice.h"

namespace ombrel {

void FinePortaUpEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    voice->slidePeriod(-param, rate());
}

} // namespace ombrel
