#include "sequencer/effects/PortaUpEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaUpEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    speed = param & 255;
}

void PortaUpEffect::tick(int32_t, int32_t) {
    mixer->voices[track].slidePeriod(-speed, mixer->mixRate);
}

void PortaUpEffect::tickInLengthRun(int32_t count) {
    slidePeriodTimes(*mixer, track, -speed, count);
}

void PortaUpEffect::copyStateFrom(const Effect& from) {
    Effect::copyStateFrom(from);
    const auto& other = static_cast<const PortaUpEffect&>(from);
    speed = other.speed;
}

bool PortaUpEffect::sameStateAs(const Effect& other) const {
    const auto& o = static_cast<const PortaUpEffect&>(other);
    return Effect::sameStateAs(other) && speed == o.speed;
}

} // namespace ombrel
