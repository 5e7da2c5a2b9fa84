// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// Effect D: breaks to a row (two decimal digits) of the next position.
class PatternBreakEffect final : public Effect {
public:
    using Effect::Effect;

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
};

} // namespace ombrel
