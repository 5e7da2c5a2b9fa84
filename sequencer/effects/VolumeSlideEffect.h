// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// What the effect below remembers between its calls.
struct VolumeSlideMemories {
    int32_t slide = 0;

    bool operator==(const VolumeSlideMemories&) const = default;
};

// Effect A: slides the volume on every tick after the first.
class VolumeSlideEffect final : public EffectWithMemories<VolumeSlideMemories> {
public:
    VolumeSlideEffect(StateMachine& sequencer, int32_t track) : EffectWithMemories(sequencer, track, /*ticks=*/true) {
        ticksOnlyVolume = true;
    }

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
};

} // namespace ombrel
