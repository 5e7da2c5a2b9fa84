// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

class StateMachine;
struct Voice;

// One effect of a track's effect column. The sequencer calls begin on the
// first tick of a row, tick on its later ticks, and end when a later row
// names another effect number.
//
// An effect acts on what its track's channel gives it: the sequencer (the
// track's memories, the song's flow), the track's voice, and the output
// rate the voice's steps are worked out for.
class Effect {
public:
    // ticks: whether tick has a body (the effect acts on later ticks).
    Effect(StateMachine& sequencer, int32_t track, bool ticks = false);
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // param 0..255; cellPeriod > 0 exactly when the cell carries a note.
    virtual void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) = 0;
    virtual void tick(int32_t reserved1, int32_t reserved2);
    // The many-ticks form of tick, for a length computation: `count` (at
    // least 1) ticks in one call, as far as anything after them can tell:
    // the same memories and the same period on the track's voice. Nothing is
    // heard in between and a length computation reads no volume back, so the
    // periods set before the last one and the volume changes may be left
    // out. By default, tick `count` times; an effect whose steps take a tick
    // count (see EffectOperations.h) passes it on.
    virtual void tickTimes(int32_t count);
    virtual void end();
    // Takes over what `from` remembers: the same effect (the same class in
    // the same slot) of the same track in another Mixer bound to the same
    // module. The owner and the track stay this effect's own.
    virtual void copyStateFrom(const Effect& from);
    // Whether this effect acts from here on as `other` (the same effect of
    // the same track in another Mixer) does: it remembers the same, but for
    // what only saves work and what it writes again before it reads it.
    virtual bool sameStateAs(const Effect& other) const;
    virtual ~Effect();

    // The output rate the voice's periods become steps at.
    int32_t rate() const { return *mixRate; }

    StateMachine* sequencer;
    Voice* voice;
    const int32_t* mixRate;
    int32_t track;
    // False while tick would do nothing: an effect whose tick has no body,
    // or one that begin (or end) left idle. Read by the sequencer after
    // begin, which skips the later ticks' calls while it is false.
    bool ticks;
    // Whether tick changes nothing but the track's volume: a length
    // computation, which never reads a volume back, skips those calls.
    bool ticksOnlyVolume = false;
};

// An effect whose memories are the plain struct Memories, which it
// inherits (its fields are the effect's own): they are copied with = and
// compared with ==, with Effect's own.
template <class Memories>
class EffectWithMemories : public Effect, public Memories {
public:
    using Effect::Effect;

    void copyStateFrom(const Effect& from) override {
        Effect::copyStateFrom(from);
        static_cast<Memories&>(*this) = static_cast<const EffectWithMemories&>(from);
    }
    bool sameStateAs(const Effect& other) const override {
        return Effect::sameStateAs(other) &&
               static_cast<const Memories&>(*this) == static_cast<const EffectWithMemories&>(other);
    }
};

} // namespace ombrel
