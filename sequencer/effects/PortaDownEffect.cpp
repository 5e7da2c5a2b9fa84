/*
 * Raises the track's period, and so lowers the pitch, by a speed that begin stores and tick
 * applies.
 */
#include "sequencer/effects/PortaDownEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaDownEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    // The low eight bits count, so the speed lies within 0 to 255. A parameter of 0 stores 0 and
    // does not bring back an earlier speed.
    speed = param & 255;
}

void PortaDownEffect::tick(int32_t, int32_t) {
    mixer->voices[track].slidePeriod(speed, mixer->mixRate);
}

void PortaDownEffect::tickInLengthRun(int32_t count) {
    slidePeriodTimes(*mixer, track, speed, count);
}

void PortaDownEffect::copyStateFrom(const Effect& from) {
    Effect::copyStateFrom(from);
    const auto& other = static_cast<const PortaDownEffect&>(from);
    speed = other.speed;
}

bool PortaDownEffect::sameStateAs(const Effect& other) const {
    const auto& o = static_cast<const PortaDownEffect&>(other);
    return Effect::sameStateAs(other) && speed == o.speed;
}

} // namespace ombrel
