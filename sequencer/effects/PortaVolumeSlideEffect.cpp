#include "sequencer/effects/PortaVolumeSlideEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void PortaVolumeSlideEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    slide = decodeVolumeSlide(param);
}

void PortaVolumeSlideEffect::tick(int32_t, int32_t) {
    mixer->voices[track].slideVolume(slide);
    stepPortaToNote(*mixer, track);
}

void PortaVolumeSlideEffect::tickInLengthRun(int32_t count) {
    stepPortaToNoteTimes(*mixer, track, count);
}

void PortaVolumeSlideEffect::copyStateFrom(const Effect& from) {
    Effect::copyStateFrom(from);
    const auto& other = static_cast<const PortaVolumeSlideEffect&>(from);
    slide = other.slide;
}

bool PortaVolumeSlideEffect::sameStateAs(const Effect& other) const {
    const auto& o = static_cast<const PortaVolumeSlideEffect&>(other);
    return Effect::sameStateAs(other) && slide == o.slide;
}

} // namespace ombrel
