// SPDX-License-Identifier: MIT
#pragma once

#include "mixer/VoiceSample.h"

#include <cstdint>

namespace ombrel {

// What a voice plays, but for the frames it owes: plain values, taken over
// with = and compared with ==.
struct VoicePlayback {
    VoiceSample currentSample;
    VoiceSample fadingSample;
    uint8_t rampVolumeChanges = 1;
    int32_t crossfadeState = 0; // 2 while a cross-fade runs
    int32_t crossfadeCount = 0; // 0..89
    int32_t leftGain = 256;
    int32_t rightGain = 256;

    bool operator==(const VoicePlayback&) const = default;
};

// Plays the sample of one track: 20.12 resampling with linear
// interpolation, 8-bit, 16-bit and stereo-side data, loops, 90-sample volume
// ramps and a 90-sample cross-fade whenever a sample is (re)started.
struct Voice : VoicePlayback {
    static constexpr int32_t kRampSamples = 90;
    static constexpr int32_t kCrossfadeSamples = 90;

    // pan 0..512: 0 left only, 256 centre (both gains full), 512 right only.
    void setPan(int32_t pan);
    // volume 0..64; ramps while rampVolumeChanges is set.
    void setVolume(int32_t volume);
    // Moves the target volume by delta steps of 256.
    void slideVolume(int32_t delta);
    // offset in bytes of the sample data.
    void setOffset(int32_t offset);
    void setPeriod(int32_t period, int32_t mixRate);
    void slidePeriod(int32_t delta, int32_t mixRate);
    // The period `semitones` higher in pitch (lower when negative).
    void setPeriodShifted(int32_t period, int32_t semitones, int32_t mixRate);
    // The period setPeriodShifted gives to setPeriod (before its limits).
    static int32_t shiftedPeriod(int32_t period, int32_t semitones);
    // Lengths in bytes. Starts a cross-fade from the sound playing before.
    void startSample(const uint8_t* data, int32_t length, int32_t loopStart, int32_t loopLength,
                     int32_t sampleRate, int32_t bits, int32_t stereoSide);
    // Starts a cross-fade from a copy of the current playback.
    void restartSample();
    void reset(int32_t mixRate);

    // Plays over the frames the voice owes (see silentFrames), so that its
    // state is that of a voice rendered frame by frame.
    void catchUp() {
        if (silentFrames != nullptr && (*silentFrames != silentFramesPlayed || fadingOwed != 0 || positionOwed != 0)) {
            playOwedFrames(true);
        }
    }
    // Frames rendered without output that the voice has not played over.
    int64_t owedFrames() const { return silentFrames == nullptr ? 0 : *silentFrames - silentFramesPlayed; }

    // Whether the voice plays a sample: its own (or the one it fades from)
    // is playable, at whatever volume.
    bool plays() const { return currentSample.playable() || (crossfadeState == 2 && fadingSample.playable()); }
    // Whether the voice sounds: it plays a sample at a volume above 0.
    bool sounds() const {
        const auto heard = [](const VoiceSample& s) { return s.playable() && (s.volume > 0 || s.targetVolume > 0); };
        return heard(currentSample) || (crossfadeState == 2 && heard(fadingSample));
    }

    // Whether the voice plays as `other` does from here on: both owe no
    // frames and agree in everything else but the silent-frame count.
    bool samePlaybackAs(const Voice& other) const;

    // One value of the given sample (one of this voice's two), advancing it.
    int32_t renderSample(VoiceSample& s);
    // One output value of the voice, cross-fade included.
    int32_t render();

    // The count of frames its owner rendered without output, for a voice
    // that plays in silent renders (null: it never does), and the value of
    // that count up to which the voice has played. Silent renders only
    // move the count; every operation above (and render) first catches up
    // as far as it reads or changes the playback the owed frames move. The
    // fields the sequencer reads directly (the period, the target volume)
    // and rampVolumeChanges are not moved by playback.
    const int64_t* silentFrames = nullptr;
    int64_t silentFramesPlayed = 0;
    // Where only a sample's position would move, it may lag further behind:
    // the frames the fading sample still has to play beyond the count, and
    // those by which the current sample's position lags behind the rest of
    // the voice (its ramp and the cross-fade are up to date). A volume
    // change needs the ramp, not the positions; a sample start replaces the
    // current position and copies the current sample into the fading one,
    // which plays the owed frames at the next catch-up, or never, when
    // another start replaces it first. Catching up plays these first.
    int64_t fadingOwed = 0;
    int64_t positionOwed = 0;

private:
    // withFading: the fading sample also plays the frames it owes from
    // before its cross-fade (fadingOwed).
    void playOwedFrames(bool withFading);
    // Brings the current sample up to date, the rest of the voice but the
    // fading sample's position too.
    void catchUpCurrent();
    void applyTargetVolume(int32_t target);
};

} // namespace ombrel
