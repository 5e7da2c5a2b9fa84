#pragma once

#include "loader/NoteCell.h"
#include "sequencer/Effect.h"

#include <cstdint>
#include <memory>

namespace ombrel {

class Mixer;

// What the sequencer remembers of one track, with the track's 16 effect
// objects (slot k for effect number k).
class ChannelState {
public:
    static constexpr int kEffectSlots = 16;

    ChannelState(Mixer& mixer, int32_t track);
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
    std::unique_ptr<Effect> effects[kEffectSlots];

private:
    // Calls visit(field of a, same field of b) for every field but the
    // effects: one list for copying and comparing.
    template <class A, class B, class Visit>
    static void visitFields(A& a, B& b, Visit visit);
};

} // namespace ombrel
