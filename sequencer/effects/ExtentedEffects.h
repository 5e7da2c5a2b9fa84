// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>
#include <memory>

namespace ombrel {

// Effect E: the high nibble of the parameter names one of sixteen
// sub-effects, which receives the low nibble as its parameter. tick and end
// go to the sub-effect that the last begin named, and ticks follows it.
class ExtentedEffects final : public Effect {
public:
    static constexpr int kSubEffects = 16;

    ExtentedEffects(StateMachine& sequencer, int32_t track);
    ~ExtentedEffects() override;

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
    void tickTimes(int32_t count) override;
    void end() override;
    void copyStateFrom(const Effect& from) override;
    bool sameStateAs(const Effect& other) const override;

    std::unique_ptr<Effect> subEffects[kSubEffects];
    int32_t current = 0;
};

} // namespace ombrel
