// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

// The mixer's own playback values (its voices and sequencer aside): plain,
// taken over with = and compared with ==. The sequencer reads the output
// rate and the track pans' flag and sets the tick rate (the tempo).
struct MixerState {
    int32_t mixRate = 44100;
    double tickRate = 50.0;
    int32_t samplesSinceTick = 0;
    // Whether the bound module's own track pans are in force.
    uint8_t panoramic = 0;

    bool operator==(const MixerState&) const = default;
};

} // namespace ombrel
