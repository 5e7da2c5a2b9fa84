#include "sequencer/effects/VolumeSlideEffect.h"

#include "mixer/Mixer.h"
#include "sequencer/effects/EffectOperations.h"

namespace ombrel {

void VolumeSlideEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    slide = decodeVolumeSlide(param);
}

void VolumeSlideEffect::tick(int32_t, int32_t) {
    mixer->voices[track].slideVolume(slide);
}

void VolumeSlideEffect::copyStateFrom(const Effect& from) {
    Effect::copyStateFrom(from);
    const auto& other = static_cast<const VolumeSlideEffect&>(from);
    slide = other.slide;
}

bool VolumeSlideEffect::sameStateAs(const Effect& other) const {
    const auto& o = static_cast<const VolumeSlideEffect&>(other);
    return Effect::sameStateAs(other) && slide == o.slide;
}

} // namespace ombrel
