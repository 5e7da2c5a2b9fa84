// SPDX-License-Identifier: MIT
#include "sequencer/effects/ExtentedEffects.h"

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

namespace ombrel {

ExtentedEffects::ExtentedEffects(StateMachine& owner, int32_t trackIndex) : Effect(owner, trackIndex) {
    subEffects[0] = std::make_unique<DummyEffect>(owner, trackIndex);
    subEffects[1] = std::make_unique<FinePortaUpEffect>(owner, trackIndex);
    subEffects[2] = std::make_unique<FinePortaDownEffect>(owner, trackIndex);
    subEffects[3] = std::make_unique<DummyEffect>(owner, trackIndex);
    subEffects[4] = std::make_unique<DummyEffect>(owner, trackIndex);
    subEffects[5] = std::make_unique<DummyEffect>(owner, trackIndex);
    subEffects[6] = std::make_unique<PatternLoopEffect>(owner, trackIndex);
    subEffects[7] = std::make_unique<DummyEffect>(owner, trackIndex);
    subEffects[8] = std::make_unique<DummyEffect>(owner, trackIndex);
    subEffects[9] = std::make_unique<RetrigNoteEffect>(owner, trackIndex);
    subEffects[10] = std::make_unique<FineVolSlideUpEffect>(owner, trackIndex);
    subEffects[11] = std::make_unique<FineVolSlideDownEffect>(owner, trackIndex);
    subEffects[12] = std::make_unique<NoteCutEffect>(owner, trackIndex);
    subEffects[13] = std::make_unique<DelayNoteEffect>(owner, trackIndex);
    subEffects[14] = std::make_unique<PatternDelayEffect>(owner, trackIndex);
    subEffects[15] = std::make_unique<DummyEffect>(owner, trackIndex);
}

ExtentedEffects::~ExtentedEffects() = default;

void ExtentedEffects::begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) {
    current = (param >> 4) & 15;
    ticks = subEffects[current]->ticks;
    subEffects[current]->begin(param & 15, notePeriod, cellPeriod, reserved);
}

void ExtentedEffects::tick(int32_t reserved1, int32_t reserved2) {
    subEffects[current]->tick(reserved1, reserved2);
}

void ExtentedEffects::tickTimes(int32_t count) {
    subEffects[current]->tickTimes(count);
}

void ExtentedEffects::end() {
    subEffects[current]->end();
}

void ExtentedEffects::copyStateFrom(const Effect& from) {
    Effect::copyStateFrom(from);
    const auto& other = static_cast<const ExtentedEffects&>(from);
    current = other.current;
    for (int k = 0; k < kSubEffects; ++k) {
        subEffects[k]->copyStateFrom(*other.subEffects[k]);
    }
}

bool ExtentedEffects::sameStateAs(const Effect& other) const {
    const auto& o = static_cast<const ExtentedEffects&>(other);
    if (!Effect::sameStateAs(other) || current != o.current) {
        return false;
    }
    for (int k = 0; k < kSubEffects; ++k) {
        if (!subEffects[k]->sameStateAs(*o.subEffects[k])) {
            return false;
        }
    }
    return true;
}

} // namespace ombrel
