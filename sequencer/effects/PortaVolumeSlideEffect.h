// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// What the effect below remembers between its calls.
struct PortaVolumeSlideMemories {
    int32_t slide = 0;

    bool operator==(const PortaVolumeSlideMemories&) const = default;
};

// Effect 5: porta to note at the remembered speed, with a volume slide.
class PortaVolumeSlideEffect final : public EffectWithMemories<PortaVolumeSlideMemories> {
public:
    PortaVolumeSlideEffect(StateMachine& sequencer, int32_t track) : EffectWithMemories(sequencer, track, /*ticks=*/true) {}

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
    void tickTimes(int32_t count) override;
};

} // namespace ombrel
