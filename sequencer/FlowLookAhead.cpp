// SPDX-License-Identifier: MIT
#include "sequencer/FlowLookAhead.h"

namespace ombrel {

FlowLookAhead::FlowLookAhead() = default;

FlowLookAhead::~FlowLookAhead() = default;

void FlowLookAhead::copy(Copy& into, const StateMachine& from) {
    into.sequencer.copyWithVoicesFrom(from);
    // Whoever follows the sequencer's row starts follows those played ahead.
    into.sequencer.flow.listener = from.flow.listener;
    if (!from.flow.lengthRun()) {
        // Only the flow counts ahead: as a length computation that leaves
        // every track out plays it.
        into.sequencer.flow.playFlowOnly();
        into.rates.mixRate = 0;
    }
}

bool FlowLookAhead::Copy::nextRowStart() {
    const FlowHistory& history = sequencer.flow.history;
    const int64_t before = history.rowStarts();
    while (!sequencer.songEnded && history.lookingAhead()) {
        sequencer.tick();
        if (history.rowStarts() != before) {
            return history.lookingAhead() && history.rowStarts() == before + 1;
        }
    }
    return false;
}

bool FlowLookAhead::run(StateMachine& sequencer) {
    FlowHistory& history = sequencer.flow.history;
    copy(ahead_, sequencer);
    FlowHistory& ahead = ahead_.sequencer.flow.history;
    ahead.search();
    // A song that repeats for ever has no 24-hour cut: so far ahead at most.
    const double until = sequencer.elapsedMs + kMaxSongMs;
    for (;;) {
        ahead_.sequencer.tick();
        const FlowHistory::Found& found = ahead.found();
        if (found.rowStart != 0) {
            history.repeatsAt(found.cycle == 0 ? found.rowStart
                                               : firstRepeat(sequencer, found.cycle, found.rowStart));
            return false;
        }
        if (!ahead.lookingAhead() || ahead_.sequencer.songEnded || !(ahead_.sequencer.elapsedMs < until)) {
            // The stretch ends without a repeat.
            if (sequencer.flow.lengthRun()) {
                sequencer.copyWithVoicesFrom(ahead_.sequencer);
                return true;
            }
            history.repeatsAt(-1);
            return false;
        }
    }
}

int64_t FlowLookAhead::firstRepeat(const StateMachine& from, int64_t length, int64_t foundAt) {
    // From the first row start not kept: that one and `length` row starts
    // later, then row start by row start both on.
    copy(ahead_, from);
    copy(behind_, from);
    ahead_.sequencer.flow.history.follow();
    behind_.sequencer.flow.history.follow();
    const FlowHistory& ahead = ahead_.sequencer.flow.history;
    const FlowHistory& behind = behind_.sequencer.flow.history;
    for (int64_t k = 0; k < length; ++k) {
        if (!ahead_.nextRowStart()) {
            return foundAt;
        }
    }
    if (ahead.last().sameFlowAs(from.flow.history.firstNotKept())) {
        return ahead.rowStarts();
    }
    while (ahead.rowStarts() < foundAt) {
        if (!ahead_.nextRowStart() || !behind_.nextRowStart()) {
            return foundAt;
        }
        if (ahead.last().sameFlowAs(behind.last())) {
            return ahead.rowStarts();
        }
    }
    return foundAt;
}

} // namespace ombrel
