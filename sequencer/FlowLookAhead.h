// SPDX-License-Identifier: MIT
#pragma once

#include "mixer/MixerState.h"
#include "mixer/Voice.h"
#include "sequencer/StateMachine.h"

#include <cstdint>

namespace ombrel {

// Works out ahead where a stretch of flow states that has outgrown the
// states its history keeps first repeats (see FlowHistory): copies of the
// sequencer, unheard, play it on from where it stands.
//
// The first copy compares every row start with the states kept and
// searches for a cycle among the later ones. A state kept that comes back
// is the first repeat. A cycle found began where the states kept ran out or
// later: two copies that far apart play from there until their states
// meet, where it first began, one cycle before the first repeat. A stretch
// that ends otherwise (a row marked, the song's end, the 24-hour cut) does
// not repeat; neither does one still going after 24 hours of song time
// ahead (a song that repeats for ever has no cut).
//
// The sequencer's history then knows where the stretch first repeats. In a
// length computation a stretch that does not repeat has been played out by
// the first copy as the sequencer would have played it: the sequencer
// takes over the copy's state instead of playing it again.
class FlowLookAhead {
public:
    FlowLookAhead();
    ~FlowLookAhead();
    FlowLookAhead(const FlowLookAhead&) = delete;
    FlowLookAhead& operator=(const FlowLookAhead&) = delete;

    // For `sequencer`, whose history needs a look ahead, at a tick
    // boundary. True when the sequencer took over a copy's state: the
    // copy's ticks stand for the sequencer's tick.
    bool run(StateMachine& sequencer);

private:
    struct Copy {
        Voice voices[StateMachine::kTracks];
        MixerState rates;
        StateMachine sequencer{voices, rates};
        // Plays on to the stretch's next row start; false where the stretch
        // or the song ends first.
        bool nextRowStart();
    };
    // A copy of `from` that plays only the song's flow where `from` is
    // heard (a length computation's copy plays as it does).
    static void copy(Copy& into, const StateMachine& from);
    // The row start at which the cycle of `length` row starts, found at
    // row start `foundAt`, first repeats.
    int64_t firstRepeat(const StateMachine& from, int64_t length, int64_t foundAt);

    Copy ahead_;
    Copy behind_;
};

} // namespace ombrel
