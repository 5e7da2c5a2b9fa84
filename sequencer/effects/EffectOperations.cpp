// SPDX-License-Identifier: MIT
#include "sequencer/effects/EffectOperations.h"

#include "mixer/Periods.h"
#include "sequencer/StateMachine.h"

#include <algorithm>

namespace ombrel {

namespace {

// Only the low six bits of a wave position matter; wrapping at 32 bits keeps
// them and never overflows however long a vibrato runs.
int32_t advancePosition(int32_t pos, int32_t speed) {
    return static_cast<int32_t>(static_cast<uint32_t>(pos) + static_cast<uint32_t>(speed));
}

} // namespace

const int32_t vibratoSineTable[64] = {
    0,    24,   49,   74,   97,   120,  141,  161,  180,  197,  212,  224,  235,  244,  250,  253,
    255,  253,  250,  244,  235,  224,  212,  197,  180,  161,  141,  120,  97,   74,   49,   24,
    0,    -24,  -49,  -74,  -97,  -120, -141, -161, -180, -197, -212, -224, -235, -244, -250, -253,
    -255, -253, -250, -244, -235, -224, -212, -197, -180, -161, -141, -120, -97,  -74,  -49,  -24,
};

// 0x30 gives 3, 0x05 gives -5, and 0x35 gives 0 because both nibbles are set.
int32_t decodeVolumeSlide(int32_t param) {
    const int32_t high = (param >> 4) & 15;
    const int32_t low = param & 15;
    if (high > 0 && low > 0) {
        return 0;
    }
    if (high > 0) {
        return high;
    }
    return -low;
}

void stepPortaToNote(Effect& effect, int32_t ticks) {
    const int32_t speed = effect.sequencer->portaSpeed(effect.track);
    if (speed <= 0 || ticks <= 0) {
        return;
    }
    const int32_t target = effect.sequencer->notePeriod(effect.track);
    if (target == 0) {
        return;
    }
    // Each step moves toward the target and stops there; the voice limits
    // every period to its range, which the steps, all in one direction,
    // only ever reach at their end. So the steps add up.
    Voice& voice = *effect.voice;
    const int64_t current = voice.currentSample.period;
    const int64_t distance = static_cast<int64_t>(speed) * ticks;
    if (current < target) {
        voice.setPeriod(static_cast<int32_t>(std::min<int64_t>(current + distance, target)), effect.rate());
    } else if (current > target) {
        voice.setPeriod(static_cast<int32_t>(std::max<int64_t>(current - distance, target)), effect.rate());
    }
}

void setVibratoParams(Effect& effect, int32_t param) {
    const int32_t high = (param >> 4) & 15;
    const int32_t low = param & 15;
    if (high != 0) {
        effect.sequencer->setVibratoSpeed(effect.track, high);
    }
    if (low != 0) {
        effect.sequencer->setVibratoDepth(effect.track, low);
    }
}

void beginVibrato(Effect& effect, int32_t param, int32_t cellPeriod) {
    StateMachine& sequencer = *effect.sequencer;
    const int32_t track = effect.track;
    const Voice& voice = *effect.voice;
    if (!sequencer.vibratoActive(track)) {
        sequencer.setVibratoBase(track, voice.currentSample.period);
        sequencer.setVibratoActive(track, true);
        if (param > 0) {
            setVibratoParams(effect, param);
            sequencer.setVibratoPos(track, 0);
        }
        return;
    }
    if (param > 0) {
        setVibratoParams(effect, param);
    }
    if (cellPeriod > 0) {
        sequencer.setVibratoBase(track, voice.currentSample.period);
        sequencer.setVibratoPos(track, 0);
    }
    stepVibrato(effect);
}

void stepVibrato(Effect& effect, int32_t ticks) {
    StateMachine& sequencer = *effect.sequencer;
    const int32_t track = effect.track;
    if (!sequencer.vibratoActive(track) || ticks <= 0) {
        return;
    }
    // Each tick sets the period from the base at the position and moves the
    // position on by the speed; only the last tick's period stays. The
    // position wraps at 32 bits, so the ticks before the last move it by
    // their product.
    const uint32_t speed = static_cast<uint32_t>(sequencer.vibratoSpeed(track));
    const int32_t pos = advancePosition(sequencer.vibratoPos(track), static_cast<int32_t>(speed * uint32_t(ticks - 1)));
    const int32_t swing = (vibratoSineTable[pos & 63] * sequencer.vibratoDepth(track)) >> 7;
    effect.voice->setPeriod(sequencer.vibratoBase(track) + swing, effect.rate());
    sequencer.setVibratoPos(track, advancePosition(pos, static_cast<int32_t>(speed)));
}

void endVibrato(Effect& effect) {
    StateMachine& sequencer = *effect.sequencer;
    const int32_t track = effect.track;
    if (sequencer.vibratoActive(track)) {
        effect.voice->setPeriod(sequencer.vibratoBase(track), effect.rate());
        sequencer.setVibratoActive(track, false);
    }
}

void setTremoloParams(Effect& effect, int32_t param) {
    const int32_t high = (param >> 4) & 15;
    const int32_t low = param & 15;
    if (high != 0) {
        effect.sequencer->setTremoloSpeed(effect.track, high);
    }
    if (low != 0) {
        effect.sequencer->setTremoloDepth(effect.track, low);
    }
}

void beginTremolo(Effect& effect, int32_t param, int32_t cellPeriod) {
    StateMachine& sequencer = *effect.sequencer;
    const int32_t track = effect.track;
    const int32_t currentVolume = effect.voice->currentSample.targetVolume / 256;
    if (!sequencer.tremoloActive(track)) {
        sequencer.setTremoloBase(track, currentVolume);
        sequencer.setTremoloActive(track, true);
        if (param > 0) {
            setTremoloParams(effect, param);
            sequencer.setTremoloPos(track, 0);
        }
        return;
    }
    if (param > 0) {
        setTremoloParams(effect, param);
    }
    if (cellPeriod > 0) {
        sequencer.setTremoloBase(track, currentVolume);
        sequencer.setTremoloPos(track, 0);
    }
    stepTremolo(effect);
}

void stepTremolo(Effect& effect) {
    StateMachine& sequencer = *effect.sequencer;
    const int32_t track = effect.track;
    if (!sequencer.tremoloActive(track)) {
        return;
    }
    const int32_t pos = sequencer.tremoloPos(track);
    const int32_t swing = (vibratoSineTable[pos & 63] * sequencer.tremoloDepth(track)) >> 6;
    effect.voice->setVolume(sequencer.tremoloBase(track) + swing);
    sequencer.setTremoloPos(track, advancePosition(pos, sequencer.tremoloSpeed(track)));
}

void endTremolo(Effect& effect) {
    StateMachine& sequencer = *effect.sequencer;
    const int32_t track = effect.track;
    if (sequencer.tremoloActive(track)) {
        effect.voice->setVolume(sequencer.tremoloBase(track));
        sequencer.setTremoloActive(track, false);
    }
}

} // namespace ombrel
