// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// What the effect below remembers between its calls.
struct RetrigNoteMemories {
    int32_t counter = 0;
    int32_t interval = 0;

    bool operator==(const RetrigNoteMemories&) const = default;
};

// E9x: restarts the sample every x ticks of the row.
class RetrigNoteEffect final : public EffectWithMemories<RetrigNoteMemories> {
public:
    RetrigNoteEffect(StateMachine& sequencer, int32_t track) : EffectWithMemories(sequencer, track, /*ticks=*/true) {}

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
};

} // namespace ombrel
