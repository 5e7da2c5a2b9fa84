// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// Effect 7: swings the volume around its base.
class TremoloEffect final : public Effect {
public:
    TremoloEffect(StateMachine& sequencer, int32_t track) : Effect(sequencer, track, /*ticks=*/true) { ticksOnlyVolume = true; }

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
    void end() override;
};

} // namespace ombrel
