// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// Effect 4: swings the period around its base.
class VibratoEffect final : public Effect {
public:
    VibratoEffect(StateMachine& sequencer, int32_t track) : Effect(sequencer, track, /*ticks=*/true) {}

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
    void tickTimes(int32_t count) override;
    void end() override;
};

} // namespace ombrel
