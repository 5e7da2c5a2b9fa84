// SPDX-License-Identifier: MIT
#pragma once

#include "mixer/MixControls.h"
#include "mixer/Voice.h"

#include <algorithm>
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

// Whether the sample's volume ramp runs (moves on with the frames it plays).
inline bool isRamping(const VoiceSample& s) {
    return s.rampState == 2 && s.rampCount < Voice::kRampSamples;
}

// Whether the voice's cross-fade runs (the fading sample still plays).
inline bool isCrossfading(const Voice& voice) {
    return voice.crossfadeState == 2 && voice.crossfadeCount < Voice::kCrossfadeSamples;
}

// Adds `frames` frames of the voice to interleaved left/right sums.
void mixVoice(Voice& voice, int32_t* sums, int frames);
// The same for `count` voices: exactly what mixVoice on each gives. Where
// two voices each play a plain stretch of their samples over the frames,
// they are mixed in one pass over the sums.
void mixVoices(Voice* voices, int count, int32_t* sums, int frames);

// A voice's level over the runs of a block (see TrackLevel): the lowest and
// the highest values it gave at the pan gains it had, and the peak of the
// terms of the runs before them. The peaks of the terms are worked out from
// the values where the gains change and when level is asked for, not run by
// run: the terms grow with the values, so the largest magnitude of those of
// a stretch at the same gains lies at one of its ends.
class LevelMeter {
public:
    // Takes in values from `low` (at most 0) to `high` (at least 0) that
    // went to the sums at these gains.
    void take(int32_t leftGain, int32_t rightGain, int32_t low, int32_t high) {
        if (leftGain != leftGain_ || rightGain != rightGain_) {
            settled_ = level();
            low_ = 0;
            high_ = 0;
            leftGain_ = leftGain;
            rightGain_ = rightGain;
        }
        low_ = std::min(low_, low);
        high_ = std::max(high_, high);
    }
    // The peaks of the terms of every value taken in.
    TrackLevel level() const;

private:
    int32_t low_ = 0;
    int32_t high_ = 0;
    int32_t leftGain_ = 0;
    int32_t rightGain_ = 0;
    TrackLevel settled_;
};

// The same as mixVoice, and the meter takes in the values of the voice's
// terms over these frames.
void mixVoiceMeasured(Voice& voice, int32_t* sums, int frames, LevelMeter& meter);
// The same for `count` voices, as mixVoices mixes them: voice i's values go
// to meters[i].
void mixVoicesMeasured(Voice* voices, int count, int32_t* sums, int frames, LevelMeter* meters);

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

// Silent renders leave a voice's positions to be worked out when needed:

// Brings the voice up to date but for the positions of its samples, which
// it leaves owing the frames (Voice::positionOwed, Voice::fadingOwed): the
// ramp and the cross-fade move on as they would with the samples playing.
// False, changing nothing, where the ramp could move otherwise (the sample
// might stop playing before the ramp ends).
bool catchUpAllButPositions(Voice& voice);

// Starts a cross-fade from a copy of the current sample that owes the
// frames the current one owes (for a new sample to replace the current
// one's position): only the current sample's ramp moves on. False where
// that cannot be done without the position (the current position may then
// have been brought up to date, nothing else has changed).
bool startCrossfadeAllButPositions(Voice& voice);

} // namespace ombrel
