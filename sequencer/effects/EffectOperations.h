// SPDX-License-Identifier: MIT
#pragma once

#include "mixer/Periods.h"
#include "mixer/Voice.h"
#include "sequencer/Effect.h"

#include <algorithm>
#include <cstdint>

namespace ombrel {

// Operations shared by several effects, over what the effect acts on (its
// track's voice and memories, the output rate).

// The ProTracker vibrato sine: a half wave 0..255..0 in entries 0..31, the
// same negated in 32..63. Indexed with the position AND 63.
extern const int32_t vibratoSineTable[64];

// Signed volume slide of a parameter: +high nibble, -low nibble, 0 when both
// or neither are set.
int32_t decodeVolumeSlide(int32_t param);

// The steps below take the number of ticks they stand for (at least 1):
// several ticks' steps in one call leave the period and the memories that
// the steps one by one leave. Nothing is heard between ticks of a row that
// a length computation runs at once; playback steps one tick at a time.

// `ticks` slides of the track's period by `delta`. Every slide goes the same
// way and the voice limits each result to its range, which slides in one
// direction only reach at their end: the slides add up (and beyond the
// range's width they all end at a limit).
inline void slidePeriod(Effect& effect, int32_t delta, int32_t ticks = 1) {
    const int64_t total = std::clamp<int64_t>(static_cast<int64_t>(delta) * ticks, -kMaxPeriod, kMaxPeriod);
    effect.voice->slidePeriod(static_cast<int32_t>(total), effect.rate());
}

// Porta to note toward the track's notePeriod, never past it.
void stepPortaToNote(Effect& effect, int32_t ticks = 1);

void beginVibrato(Effect& effect, int32_t param, int32_t cellPeriod);
void setVibratoParams(Effect& effect, int32_t param);
void stepVibrato(Effect& effect, int32_t ticks = 1);
void endVibrato(Effect& effect);

void beginTremolo(Effect& effect, int32_t param, int32_t cellPeriod);
void setTremoloParams(Effect& effect, int32_t param);
void stepTremolo(Effect& effect);
void endTremolo(Effect& effect);

} // namespace ombrel
