// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"
#include "sequencer/effects/DelayNoteEffect.h"
#include "sequencer/effects/DummyEffect.h"
#include "sequencer/effects/FinePortaDownEffect.h"
#include "sequencer/effects/FinePortaUpEffect.h"
#include "sequencer/effects/FineVolSlideDownEffect.h"
#include "sequencer/effects/FineVolSlideUpEffect.h"
#include "sequencer/effects/NoteCutEffect.h"
#include "sequencer/effects/PatternDelayEffect.h"
#include "sequencer/effects/PatternLoopEffect.h"
#include "sequencer/effects/RetrigNoteEffect.h"

#include <cstdint>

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

    // Sub-number k: one of the sub-effects below, held in place (the
    // sub-numbers that carry no effect share one that does nothing).
    Effect* subEffects[kSubEffects];
    int32_t current = 0;

private:
    DummyEffect none_;
    FinePortaUpEffect finePortaUp_;
    FinePortaDownEffect finePortaDown_;
    PatternLoopEffect patternLoop_;
    RetrigNoteEffect retrigNote_;
    FineVolSlideUpEffect fineVolSlideUp_;
    FineVolSlideDownEffect fineVolSlideDown_;
    NoteCutEffect noteCut_;
    DelayNoteEffect delayNote_;
    PatternDelayEffect patternDelay_;
};

} // namespace ombrel
