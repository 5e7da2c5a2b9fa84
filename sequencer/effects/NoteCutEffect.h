// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// What the effect below remembers between its calls.
struct NoteCutMemories {
    int32_t counter = 0;
    int32_t cutTick = 0;

    bool operator==(const NoteCutMemories&) const = default;
};

// ECx: sets the volume to 0 on tick x of the row.
class NoteCutEffect final : public EffectWithMemories<NoteCutMemories> {
public:
    NoteCutEffect(StateMachine& sequencer, int32_t track) : EffectWithMemories(sequencer, track, /*ticks=*/true) {}

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
};

} // namespace ombrel
