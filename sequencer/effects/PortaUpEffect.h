// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// What the effect below remembers between its calls.
struct PortaUpMemories {
    int32_t speed = 0;

    bool operator==(const PortaUpMemories&) const = default;
};

// Effect 1: slides the period down (pitch up) by the parameter on every tick
// after the first.
class PortaUpEffect final : public EffectWithMemories<PortaUpMemories> {
public:
    PortaUpEffect(StateMachine& sequencer, int32_t track) : EffectWithMemories(sequencer, track, /*ticks=*/true) {}

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
    void tickTimes(int32_t count) override;
};

} // namespace ombrel
