// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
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

// The frames between two ticks at an output rate and tick rate (0 while the
// tick rate is not positive), as a render works them out at its start.
inline int32_t framesPerTickAt(int32_t mixRate, double tickRate) {
    return tickRate > 0.0 ? static_cast<int32_t>(std::min(mixRate / tickRate, 2.0e9)) : 0;
}

// The frames the mixer's schedule gives the sequencer's ticks, followed
// without mixing: blocks of `blockFrames`, the frames per tick worked out at
// each block's start from the tick rate then, a tick at every frame at
// which the count of frames since the last one wraps (after one frame when
// a raised tempo put it past the new count). `frames` counts from the
// first tick on.
struct TickFrames {
    int32_t mixRate = 0; // 0: not followed
    int32_t blockFrames = 0;
    int32_t sinceTick = 0;
    int32_t blockFrame = 0;
    int32_t perTick = 0;
    int64_t frames = 0;
    // The tick rate perTick was worked out for.
    double perTickRate = 0.0;

    // From a render's start, `sinceTick` frames after the last tick.
    void begin(int32_t rate, int32_t block, int32_t since, double tickRate) {
        *this = TickFrames{rate, block, since, 0, framesPerTickAt(rate, tickRate), 0, tickRate};
        // The frames before the first tick are not the song's.
        while (sinceTick != 0) {
            step(tickRate);
        }
        frames = 0;
    }
    // One tick, from its first frame, at the tick rate in force.
    void tick(double tickRate) {
        if (sinceTick == 0 && tickRate == perTickRate && perTick > 0) {
            // At a steady tempo a tick is perTick frames, whatever blocks
            // it spans.
            frames += perTick;
            blockFrame += perTick;
            while (blockFrame >= blockFrames) {
                blockFrame -= blockFrames;
            }
            return;
        }
        do {
            step(tickRate);
        } while (sinceTick != 0);
    }

private:
    void step(double tickRate) {
        const int32_t run = std::min(blockFrames - blockFrame, std::max(perTick - sinceTick, 1));
        sinceTick += run;
        blockFrame += run;
        frames += run;
        if (sinceTick >= perTick) {
            sinceTick = 0;
        }
        if (blockFrame >= blockFrames) {
            blockFrame = 0;
            if (tickRate != perTickRate) {
                perTick = framesPerTickAt(mixRate, tickRate);
                perTickRate = tickRate;
            }
        }
    }
};

} // namespace ombrel
