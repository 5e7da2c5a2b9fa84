// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// Effect 8: sets the track's pan, only while the bound module's own pans are
// in force.
class PanoramicEffect final : public Effect {
public:
    using Effect::Effect;

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
};

} // namespace ombrel
