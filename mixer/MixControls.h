// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

// The listener's controls of a Mixer's mix. Left at their defaults they give
// the plain mix, byte for byte.
//
// - Audible tracks: a track that is not audible plays on unheard: its voice
//   moves on exactly as when heard and adds nothing to the sums; the soft
//   clip still takes the song's own clip table (that of all its tracks).
// - Stereo separation s (0..200 per cent) on each frame's sums l and r
//   before the soft clip, in 64-bit integers: with m = l + r and d = l - r,
//   l' = floor((100 m + s d) / 200) and r' = floor((100 m - s d) / 200).
//   100 keeps l and r; 0 gives l' = r'.
// - Gain from -24 to +12 dB in steps of 0.5 dB, after the separation:
//   x' = floor(x f / 65536), f = round(65536 * 10^(dB / 20)) from a table of
//   constants (so every host and compiler gives the same bytes); 0 dB is
//   65536, which keeps x.
// - Levels, measured only when asked for: for each track, the peak of its
//   own contribution to a block (the terms its voice adds to the left and to
//   the right sums, before the separation, the gain and the clip).
struct MixControls {
    static constexpr int32_t kMinSeparation = 0;
    static constexpr int32_t kPlainSeparation = 100;
    static constexpr int32_t kMaxSeparation = 200;
    // The gain in half decibels: -48..24.
    static constexpr int32_t kMinGainSteps = -48;
    static constexpr int32_t kMaxGainSteps = 24;
    static constexpr int32_t kPlainGainFactor = 65536;

    uint32_t audibleTracks = ~uint32_t{0}; // bit t: track t is heard
    int32_t separation = kPlainSeparation;
    int32_t gainSteps = 0;
    bool measureLevels = false;

    // Whether the sums pass through unchanged (separation 100, gain 0 dB).
    bool plainSums() const { return separation == kPlainSeparation && gainSteps == 0; }

    // f for a gain of `halfDecibels` / 2 dB (clamped to -48..24).
    static int32_t gainFactor(int32_t halfDecibels);
};

// The peak of a track's contribution to a block, left and right: the largest
// magnitude among the terms it adds to each side's sums (0 where it is silent).
struct TrackLevel {
    int32_t left = 0;
    int32_t right = 0;

    bool operator==(const TrackLevel&) const = default;
};

// The separation (0..200) and then the gain factor on `frames` frames of
// interleaved left/right sums, in place, by the formulas above.
void separateAndScale(int32_t* sums, int frames, int32_t separation, int32_t gainFactor);

} // namespace ombrel
