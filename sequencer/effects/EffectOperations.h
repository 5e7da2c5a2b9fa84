#pragma once

#include <cstdint>

namespace ombrel {

class Mixer;

// Operations shared by several effects, over the effect's Mixer and track.

// The ProTracker vibrato sine: a half wave 0..255..0 in entries 0..31, the
// same negated in 32..63. Indexed with the position AND 63.
extern const int32_t vibratoSineTable[64];

// Signed volume slide of a parameter: +high nibble, -low nibble, 0 when both
// or neither are set.
int32_t decodeVolumeSlide(int32_t param);

// `count` slides of the track's period by `delta` at once.
void slidePeriodTimes(Mixer& mixer, int32_t track, int32_t delta, int32_t count);

// One step of porta to note toward the track's notePeriod, never past it.
void stepPortaToNote(Mixer& mixer, int32_t track);
// `count` steps at once: the period they end on.
void stepPortaToNoteTimes(Mixer& mixer, int32_t track, int32_t count);

void beginVibrato(Mixer& mixer, int32_t param, int32_t track, int32_t cellPeriod);
void setVibratoParams(Mixer& mixer, int32_t track, int32_t param);
void stepVibrato(Mixer& mixer, int32_t track);
// `count` steps at once: the period of the last and the position after it.
void stepVibratoTimes(Mixer& mixer, int32_t track, int32_t count);
void endVibrato(Mixer& mixer, int32_t track);

void beginTremolo(Mixer& mixer, int32_t param, int32_t track, int32_t cellPeriod);
void setTremoloParams(Mixer& mixer, int32_t track, int32_t param);
void stepTremolo(Mixer& mixer, int32_t track);
void endTremolo(Mixer& mixer, int32_t track);

} // namespace ombrel
