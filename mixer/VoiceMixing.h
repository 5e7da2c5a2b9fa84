#pragma once

#include "mixer/Voice.h"

#include <cstdint>

namespace ombrel {

// The voice loop of the render path, a run of frames at a time.
//
// Between two ticks of the sequencer nothing but the voices' own playback
// changes them, so the Mixer hands each voice the whole run of frames up to
// the next tick. Both functions leave the voice exactly as `frames` calls of
// Voice::render would, and mixVoice adds exactly the values those calls give,
// weighted by the pan gains, to the sums: the order in which integer sums are
// formed does not change them.
//
// The run is cut into segments in which nothing needs testing per frame:
// the frames up to the next loop wrap or the end of the sample, up to the end
// of a volume ramp or of a cross-fade, are known ahead, and each segment
// plays through an inner loop made for its sample kind (8 or 16 bits, mono
// or one side of stereo data) and its state (steady or ramping volume).

// Adds `frames` frames of the voice to interleaved left/right sums.
void mixVoice(Voice& voice, int32_t* sums, int frames);

// Advances the voice by `frames` frames without producing output: the
// positions, loop wraps, ramps and cross-fades move as when mixing. Looping
// playback is stepped a loop cycle at a time rather than frame by frame.
// Each sample first plays the frames it owes from before (the fading one
// from before its cross-fade, fadingBefore; the current one, currentBefore);
// frames plus either is below 2^31.
void advanceVoice(Voice& voice, int frames, int fadingBefore = 0, int currentBefore = 0);

// Advances one of the voice's samples alone by `frames` frames, as
// advanceVoice advances it (for the fading sample: as if no cross-fade
// limited it).
void advanceSampleAlone(Voice& voice, VoiceSample& sample, int frames);
// The same for the sample's position alone: its ramp stays as it is.
void advancePositionAlone(Voice& voice, VoiceSample& sample, int frames);

// Whether, over `frames` frames that follow `positionLag` frames its
// position has still to play, the sample's volume ramp moves on as it would
// while the sample simply plays (it plays every frame of the ramp, or no
// ramp runs), so that moveRampOn leaves it as advancing it would but for its
// position.
bool rampAloneFollows(const VoiceSample& sample, int64_t positionLag, int64_t frames);
// Moves the sample's volume ramp on by `frames` frames, if one runs.
void moveRampOn(VoiceSample& sample, int64_t frames);

} // namespace ombrel
