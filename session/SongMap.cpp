// SPDX-License-Identifier: MIT
#include "session/SongMap.h"

#include "loader/DigitalTrackerModule.h"
#include "mixer/Mixer.h"
#include "session/EngineTiming.h"

#include <limits>

namespace ombrel {

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

int64_t framesAt(const StateMachine& sequencer) {
    return sequencer.tickFrames().frames;
}

// Each position's first row start, and the flow state of the row start at
// which the song (the walked sequencer itself) ends.
struct PositionsListener final : RowStartListener {
    const StateMachine* song = nullptr;
    std::vector<SongMap::Reach>* positions = nullptr;
    bool endTaken = false;
    bool ownEnd = false;
    FlowState endState;

    void rowStarted(const StateMachine& s) override {
        const int32_t p = s.playingPosition;
        if (p >= 0 && static_cast<size_t>(p) < positions->size() && framesAt(s) < (*positions)[p].frames) {
            (*positions)[p] = SongMap::Reach{s.playingRow, framesAt(s), 0.0};
        }
        // The walked sequencer's own end; else that of the copy playing
        // ahead whose state it takes over at the end (a copy that finds a
        // later repeat while it searches ends before the sequencer does).
        if (s.songEnded && !ownEnd) {
            s.takeFlowState(endState);
            endTaken = true;
            ownEnd = &s == song;
        }
    }
};

// The first row start at a position and row.
struct RowListener final : RowStartListener {
    int32_t position = 0;
    int32_t row = 0;
    int64_t first = kNever;

    void rowStarted(const StateMachine& s) override {
        if (s.playingPosition == position && s.playingRow == row && framesAt(s) < first) {
            first = framesAt(s);
        }
    }
};

// The last row start before `before` with a given flow state.
struct StateListener final : RowStartListener {
    const FlowState* state = nullptr;
    int64_t before = 0;
    int64_t last = -1;

    void rowStarted(const StateMachine& s) override {
        if (s.playingPosition != state->position || s.playingRow != state->row || framesAt(s) >= before ||
            framesAt(s) <= last) {
            return;
        }
        FlowState now;
        s.takeFlowState(now);
        if (now.sameFlowAs(*state)) {
            last = framesAt(s);
        }
    }
};

} // namespace

template <class Listener>
SongEnd SongMap::walk(Listener& listener, int64_t& endFrames) const {
    // A fresh engine, as the song's own length computation has one.
    auto engine = std::make_unique<Mixer>(rate_, kBlockFrames, /*withOutput=*/false);
    if (!engine->setModule(module_)) {
        endFrames = 0;
        return SongEnd{};
    }
    engine->setRepeatCount(0);
    if constexpr (requires { listener.song; }) {
        listener.song = &engine->sequencer;
    }
    engine->sequencer.flow.listener = &listener;
    engine->computeLength();
    engine->sequencer.flow.listener = nullptr;
    endFrames = engine->lengthFrames();
    return engine->lengthEnd();
}

void SongMap::mapPositions() {
    if (mapped_) {
        return;
    }
    const int32_t count = module_ != nullptr && module_->orderList != nullptr ? module_->positionCount : 0;
    positions_.assign(static_cast<size_t>(std::max(count, 0)), Reach{0, kNever, 0.0});
    PositionsListener listener;
    listener.positions = &positions_;
    const SongEnd end = walk(listener, endFrames_);
    for (Reach& r : positions_) {
        // A row start at the end or past it is not played.
        if (r.frames >= endFrames_) {
            r.frames = kNever;
        }
        r.ms = msOf(r.frames);
    }
    ending_.kind = end.kind;
    ending_.position = end.position;
    ending_.row = end.row;
    ending_.endMs = msOf(endFrames_);
    if (end.kind == SongEndKind::RepeatsForEver && listener.endTaken) {
        StateListener earlier;
        earlier.state = &listener.endState;
        earlier.before = endFrames_;
        int64_t frames = 0;
        walk(earlier, frames);
        ending_.firstMs = earlier.last >= 0 ? msOf(earlier.last) : -1.0;
    }
    mapped_ = true;
}

const SongMap::Ending& SongMap::ending() {
    mapPositions();
    if (ending_.kind == SongEndKind::ComesBack && ending_.firstMs < 0.0) {
        const std::optional<Reach> first = reach(ending_.position, ending_.row);
        ending_.firstMs = first ? first->ms : -1.0;
    }
    return ending_;
}

std::optional<SongMap::Reach> SongMap::reach(int32_t position, int32_t row) {
    mapPositions();
    if (position < 0 || static_cast<size_t>(position) >= positions_.size()) {
        return std::nullopt;
    }
    const Reach& entered = positions_[static_cast<size_t>(position)];
    if (entered.frames == kNever) {
        return std::nullopt;
    }
    if (row < 0 || row == entered.row) {
        return entered;
    }
    RowListener listener;
    listener.position = position;
    listener.row = row;
    int64_t endFrames = 0;
    walk(listener, endFrames);
    if (listener.first >= endFrames) {
        return std::nullopt;
    }
    return Reach{row, listener.first, msOf(listener.first)};
}

} // namespace ombrel
