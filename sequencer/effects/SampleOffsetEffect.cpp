// SPDX-License-Identifier: MIT
#include "sequencer/effects/SampleOffsetEffect.h"

#include "mixer/Voice.h"

namespace ombrel {

void SampleOffsetEffect::begin(int32_t param, int32_t, int32_t cellPeriod, int32_t) {
    if (cellPeriod > 0) {
        voice->setOffset(param * 256);
    }
}

} // namespace ombrel
