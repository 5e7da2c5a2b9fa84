// SPDX-License-Identifier: MIT
#include "session/TrackLife.h"

#include "mixer/Mixer.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

int32_t panOf(const Voice& v) {
    // Voice::setPan's gains back to its position.
    return v.leftGain >= 256 ? v.rightGain : 512 - v.leftGain;
}

} // namespace

void captureTracks(const Mixer& mixer, TrackNow* tracks) {
    for (int32_t t = 0; t < mixer.trackCount; ++t) {
        const Voice& v = mixer.voices[t];
        const ChannelState& channel = mixer.sequencer.channels[static_cast<size_t>(t)];
        TrackNow& now = tracks[t];
        const bool plays = v.plays();
        now.sounding = plays && v.sounds();
        now.period = plays ? v.currentSample.period : 0;
        // Named by whoever reads it (see Session::track).
        now.note = 0;
        now.instrument = channel.loadedInstrument;
        now.volume = v.currentSample.targetVolume >> 8;
        now.pan = panOf(v);
        now.effect = channel.cell.effect;
        now.param = channel.cell.param;
        now.peakLeft = 0;
        now.peakRight = 0;
    }
}

TimingNow captureTiming(const Mixer& mixer) {
    TimingNow timing;
    timing.speed = mixer.sequencer.speed;
    // The tick rate is two fifths of the tempo.
    timing.tempo = static_cast<int32_t>(std::lround(mixer.tickRate * 2.5));
    return timing;
}

void capturePeaks(const Mixer& mixer, TrackNow* tracks) {
    for (int32_t t = 0; t < mixer.trackCount; ++t) {
        const TrackLevel& level = mixer.trackLevel(t);
        tracks[t].peakLeft = level.left;
        tracks[t].peakRight = level.right;
    }
}

float levelOf(int32_t peak) {
    // A track's largest term is 32768 at full scale.
    return std::min(static_cast<float>(peak) / 32768.0f, 1.0f);
}

} // namespace ombrel
