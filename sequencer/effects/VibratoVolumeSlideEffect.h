// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// What the effect below remembers between its calls.
struct VibratoVolumeSlideMemories {
    int32_t slide = 0;

    bool operator==(const VibratoVolumeSlideMemories&) const = default;
};

// Effect 6: the running vibrato, with a volume slide.
class VibratoVolumeSlideEffect final : public EffectWithMemories<VibratoVolumeSlideMemories> {
public:
    VibratoVolumeSlideEffect(StateMachine& sequencer, int32_t track) : EffectWithMemories(sequencer, track, /*ticks=*/true) {}

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
    void tickTimes(int32_t count) override;
    void end() override;
};

} // namespace ombrel
