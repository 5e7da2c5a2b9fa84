// SPDX-License-Identifier: MIT
#include "sequencer/effects/DummyEffect.h"

namespace ombrel {

void DummyEffect::begin(int32_t, int32_t, int32_t, int32_t) {}

} // namespace ombrel
