// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/StateMachine.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ombrel {

class DigitalTrackerModule;

// Where and when the song's flow goes on its first pass (no repeats): why
// it ends where it ends, and when it first reaches an order position (at
// whatever row it enters it) or a position and row. Each is found by
// walking the flow as the length computation plays it, at the rate the
// song is heard at: its times are those of the sound, the frames the
// song's ticks get at the rate from the song's first tick on, in ms. A view
// of a loaded module, valid while the module is.
class SongMap {
public:
    SongMap(const DigitalTrackerModule* module, int32_t rate) : module_(module), rate_(rate) {}

    struct Ending {
        SongEndKind kind = SongEndKind::None;
        // The row at which the end is found (see SongEndKind).
        int32_t position = 0;
        int32_t row = 0;
        // ComesBack: when that row was first played; RepeatsForEver: when
        // the stretch that repeats began (its first row start, at that
        // position and row, with the same flow); otherwise none (-1).
        double firstMs = -1.0;
        // Where the song ends: the length of its first pass.
        double endMs = 0.0;
    };
    const Ending& ending();

    struct Reach {
        int32_t row = 0;    // the row the position is entered at
        int64_t frames = 0; // the frames before that row start
        double ms = 0.0;
    };
    // The first row start of the song at `position` (at any row when `row`
    // is below 0); none where the flow never gets there before its end.
    std::optional<Reach> reach(int32_t position, int32_t row = -1);

private:
    // The flow from the song's start to its end, `listener` told of every
    // row start (also of those copies play beyond the end: see
    // SongFlow::listener). The end, and its frames.
    template <class Listener>
    SongEnd walk(Listener& listener, int64_t& endFrames) const;
    // The first walk: the end, and each position's first row start.
    void mapPositions();
    double msOf(int64_t frames) const { return static_cast<double>(frames) * 1000.0 / rate_; }

    const DigitalTrackerModule* module_;
    int32_t rate_;
    bool mapped_ = false;
    Ending ending_;
    int64_t endFrames_ = 0;
    // Of each position, the first row start there (frames of none:
    // INT64_MAX).
    std::vector<Reach> positions_;
};

} // namespace ombrel
