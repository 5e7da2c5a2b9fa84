// SPDX-License-Identifier: MIT
#pragma once

#include "loader/NoteCell.h"
#include "sequencer/Effect.h"

#include <cstdint>
#include <memory>

namespace ombrel {

class StateMachine;

// What the sequencer remembers of one track but its effects: plain values,
// taken over with = and compared with ==.
struct TrackState {
    NoteCell cell;
    int32_t loadedInstrument = 0;
    int32_t instrument = 0;
    int32_t notePeriod = 428;
    int32_t portaSpeed = 0;
    int32_t lastEffect = 0;
    bool vibratoActive = false;
    int32_t vibratoBase = 428;
    int32_t vibratoPos = 0;
    int32_t vibratoSpeed = 0;
    int32_t vibratoDepth = 0;
    bool tremoloActive = false;
    int32_t tremoloBase = 428;
    int32_t tremoloPos = 0;
    int32_t tremoloSpeed = 0;
    int32_t tremoloDepth = 0;

    bool operator==(const TrackState&) const = default;
};

// What the sequencer remembers of one track, with the track's 16 effect
// objects (slot k for effect number k).
class ChannelState : public TrackState {
public:
    static constexpr int kEffectSlots = 16;

    ChannelState(StateMachine& sequencer, int32_t track);
    ~ChannelState();
    ChannelState(const ChannelState&) = delete;
    ChannelState& operator=(const ChannelState&) = delete;

    // Every field but the effect objects back to its initial value.
    void reset();
    // Takes over every field and every effect's memories from the same
    // track of another Mixer bound to the same module.
    void copyStateFrom(const ChannelState& from);
    // Whether every field and every effect's memories are those of `other`.
    bool sameStateAs(const ChannelState& other) const;

    std::unique_ptr<Effect> effects[kEffectSlots];
};

} // namespace ombrel
