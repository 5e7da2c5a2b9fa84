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

} // namespace ombrel
