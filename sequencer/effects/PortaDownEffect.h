#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// Effect 2: slides the period up (pitch down) by the parameter on every tick
// after the first.
class PortaDownEffect final : public EffectWithMemories<PortaDownEffect> {
public:
    PortaDownEffect(Mixer& mixer, int32_t track) : EffectWithMemories(mixer, track, /*ticks=*/true) {}

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
    void tickTimes(int32_t count) override;
    auto memories() { return std::tie(speed); }
    auto memories() const { return std::tie(speed); }

    int32_t speed = 0;
};

} // namespace ombrel
