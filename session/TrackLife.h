// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

class Mixer;

// What one track plays.
struct TrackNow {
    // The note playing, named as the nearest note of its period (see
    // Notation), and the period: 0 while the voice plays no sample.
    int32_t note = 0;
    int32_t period = 0;
    // The instrument on the track's voice, 1-based (a stereo instrument's
    // second side counts on the track that plays it): 0 for none.
    int32_t instrument = 0;
    // The volume as heard, 0..64 (after a tremolo; where a ramp runs, the
    // volume it goes to).
    int32_t volume = 0;
    // 0 left only, 256 centre, 512 right only.
    int32_t pan = 256;
    // The effect and parameter of the track's cell in the row playing.
    int32_t effect = 0;
    int32_t param = 0;
    // Whether the voice sounds: it plays a sample at a volume above 0.
    bool sounding = false;
    // The peak of the track's own contribution to the frames (before the
    // separation, the gain and the clip), 1.0 the 16-bit full scale, at
    // most 1; 0 while levels are not measured.
    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    // The peaks themselves, 32768 the full scale, as the mixer measured them
    // (the levels above come from them when read: see levelOf).
    int32_t peakLeft = 0;
    int32_t peakRight = 0;

    bool operator==(const TrackNow&) const = default;
};

// The song's timing as it stands: ticks per row and tempo (125: 50 ticks
// per second).
struct TimingNow {
    int32_t speed = 6;
    int32_t tempo = 125;

    bool operator==(const TimingNow&) const = default;
};

// What each of the mixer's tracks plays as it stands (its voices caught up),
// into tracks[0 .. mixer.trackCount - 1], levels aside.
void captureTracks(const Mixer& mixer, TrackNow* tracks);
TimingNow captureTiming(const Mixer& mixer);
// The peaks of the block the mixer emitted last into tracks[0 ..
// mixer.trackCount - 1].
void capturePeaks(const Mixer& mixer, TrackNow* tracks);
// A peak as a level: 0..1, 1 the 16-bit full scale.
float levelOf(int32_t peak);

} // namespace ombrel
