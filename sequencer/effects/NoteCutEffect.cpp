#include "sequencer/effects/NoteCutEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void NoteCutEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    cutTick = param;
    counter = 0;
    if (param == 0) {
        mixer->voices[track].setVolume(0);
    }
}

void NoteCutEffect::tick(int32_t, int32_t) {
    counter += 1;
    if (counter == cutTick) {
        mixer->voices[track].setVolume(0);
    }
}

void NoteCutEffect::copyStateFrom(const Effect& from) {
    Effect::copyStateFrom(from);
    const auto& other = static_cast<const NoteCutEffect&>(from);
    counter = other.counter;
    cutTick = other.cutTick;
}

bool NoteCutEffect::sameStateAs(const Effect& other) const {
    const auto& o = static_cast<const NoteCutEffect&>(other);
    return Effect::sameStateAs(other) && counter == o.counter && cutTick == o.cutTick;
}

} // namespace ombrel
