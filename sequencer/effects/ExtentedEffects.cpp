// SPDX-License-Identifier: MIT
#include "sequencer/effects/ExtentedEffects.h"

namespace ombrel {

ExtentedEffects::ExtentedEffects(StateMachine& owner, int32_t trackIndex)
    : Effect(owner, trackIndex),
      // In sub-number order, 0 to F.
      subEffects{&none_, &finePortaUp_, &finePortaDown_, &none_,
                 &none_, &none_, &patternLoop_, &none_,
                 &none_, &retrigNote_, &fineVolSlideUp_, &fineVolSlideDown_,
                 &noteCut_, &delayNote_, &patternDelay_, &none_},
      none_(owner, trackIndex), finePortaUp_(owner, trackIndex), finePortaDown_(owner, trackIndex),
      patternLoop_(owner, trackIndex), retrigNote_(owner, trackIndex), fineVolSlideUp_(owner, trackIndex),
      fineVolSlideDown_(owner, trackIndex), noteCut_(owner, trackIndex), delayNote_(owner, trackIndex),
      patternDelay_(owner, trackIndex) {}

ExtentedEffects::~ExtentedEffects() = default;

void ExtentedEffects::begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) {
    // 0xC3 picks slot 12, the note cut, and hands it 3; the mask keeps the index within 0 to 15.
    current = (param >> 4) & 15;
    // The flag must follow the chosen sub-effect, or the previous one's setting would stay in
    // force.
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

// The source must be an ExtentedEffects too, as the cast does not check it. Slots with the same
// index hold the same type, so they can copy from each other pair by pair.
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
    // The cheap checks come first and spare the walk through the slots when they already differ.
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
