#include "sequencer/effects/RetrigNoteEffect.h"

#include "mixer/Mixer.h"

namespace ombrel {

void RetrigNoteEffect::begin(int32_t param, int32_t, int32_t, int32_t) {
    interval = param;
    counter = 0;
}

void RetrigNoteEffect::tick(int32_t, int32_t) {
    counter += 1;
    if (counter == interval) {
        mixer->voices[track].setOffset(0);
        counter = 0;
    }
}

void RetrigNoteEffect::copyStateFrom(const Effect& from) {
    Effect::copyStateFrom(from);
    const auto& other = static_cast<const RetrigNoteEffect&>(from);
    counter = other.counter;
    interval = other.interval;
}

bool RetrigNoteEffect::sameStateAs(const Effect& other) const {
    const auto& o = static_cast<const RetrigNoteEffect&>(other);
    return Effect::sameStateAs(other) && counter == o.counter && interval == o.interval;
}

} // namespace ombrel
