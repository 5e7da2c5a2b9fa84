// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// Effect 9: with a note, starts the sample at parameter x 256 bytes.
class SampleOffsetEffect final : public Effect {
public:
    using Effect::Effect;

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
};

} // namespace ombrel
