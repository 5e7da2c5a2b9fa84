// SPDX-License-Identifier: MIT
#include "sequencer/Effect.h"

#include "sequencer/StateMachine.h"

namespace ombrel {

Effect::Effect(StateMachine& owner, int32_t trackIndex, bool ticking)
    : sequencer(&owner), voice(&owner.voice(trackIndex)), mixRate(&owner.mixRate()), track(trackIndex), ticks(ticking) {}

Effect::~Effect() = default;

void Effect::tick(int32_t, int32_t) {}

void Effect::tickTimes(int32_t count) {
    // A count of 0 or less ticks nothing.
    for (int32_t k = 0; k < count; ++k) {
        tick(0, 0);
    }
}

void Effect::end() {}

bool Effect::sameStateAs(const Effect& other) const {
    return ticks == other.ticks && ticksOnlyVolume == other.ticksOnlyVolume;
}

void Effect::copyStateFrom(const Effect& from) {
    ticks = from.ticks;
    ticksOnlyVolume = from.ticksOnlyVolume;
}

} // namespace ombrel
