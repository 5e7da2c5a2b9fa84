// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// Does nothing: the extended sub-effects that carry no effect.
class DummyEffect final : public Effect {
public:
    using Effect::Effect;

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
};

} // namespace ombrel
