// SPDX-License-Identifier: MIT
#include "session/TrackLife.h"

#include "mixer/Mixer.h"
#include "session/Notation.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

// A track's largest term, 32768 at full scale, as 0..1.
float levelOf(int32_t peak) {
    return std::min(static_cast<float>(peak) / 32768.0f, 1.0f);
}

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
        now.note = plays ? noteOfPeriod(now.period) : 0;
        now.instrument = channel.loadedInstrument;
        now.volume = v.currentSample.targetVolume >> 8;
        now.pan = panOf(v);
        now.effect = channel.cell.effect;
        now.param = channel.cell.param;
    }
}

TimingNow captureTiming(const Mixer& mixer) {
    TimingNow timing;
    timing.speed = mixer.sequencer.speed;
    // The tick rate is two fifths of the tempo.
    timing.tempo = static_cast<int32_t>(std::lround(mixer.tickRate * 2.5));
    return timing;
}

void captureLevels(const Mixer& mixer, TrackNow* tracks) {
    for (int32_t t = 0; t < mixer.trackCount; ++t) {
        const TrackLevel& level = mixer.trackLevel(t);
        tracks[t].levelLeft = levelOf(level.left);
        tracks[t].levelRight = levelOf(level.right);
    }
}

} // namespace ombrel
