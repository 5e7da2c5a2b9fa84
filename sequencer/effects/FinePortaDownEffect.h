// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// E2x: slides the period up by x, once per row.
class FinePortaDownEffect final : public Effect {
public:
    using Effect::Effect;

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
};

} // namespace ombrel
