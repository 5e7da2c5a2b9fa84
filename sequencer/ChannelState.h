// SPDX-License-Identifier: MIT
#pragma once

#include "loader/NoteCell.h"
#include "sequencer/Effect.h"
#include "sequencer/effects/ArpeggioEffect.h"
#include "sequencer/effects/ExtentedEffects.h"
#include "sequencer/effects/JumpToPatternEffect.h"
#include "sequencer/effects/PanoramicEffect.h"
#include "sequencer/effects/PatternBreakEffect.h"
#include "sequencer/effects/PortaDownEffect.h"
#include "sequencer/effects/PortaToNoteEffect.h"
#include "sequencer/effects/PortaUpEffect.h"
#include "sequencer/effects/PortaVolumeSlideEffect.h"
#include "sequencer/effects/SampleOffsetEffect.h"
#include "sequencer/effects/SpeedEffect.h"
#include "sequencer/effects/TremoloEffect.h"
#include "sequencer/effects/VibratoEffect.h"
#include "sequencer/effects/VibratoVolumeSlideEffect.h"
#include "sequencer/effects/VolumeEffect.h"
#include "sequencer/effects/VolumeSlideEffect.h"

#include <cstdint>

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
// objects (slot k for effect number k), held in place: a channel is one
// object, made without an allocation.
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

    // Slot k: the effect of effect number k, one of those below.
    Effect* effects[kEffectSlots];

private:
    ArpeggioEffect arpeggio_;
    PortaUpEffect portaUp_;
    PortaDownEffect portaDown_;
    PortaToNoteEffect portaToNote_;
    VibratoEffect vibrato_;
    PortaVolumeSlideEffect portaVolumeSlide_;
    VibratoVolumeSlideEffect vibratoVolumeSlide_;
    TremoloEffect tremolo_;
    PanoramicEffect panoramic_;
    SampleOffsetEffect sampleOffset_;
    VolumeSlideEffect volumeSlide_;
    JumpToPatternEffect jumpToPattern_;
    VolumeEffect volume_;
    PatternBreakEffect patternBreak_;
    ExtentedEffects extended_;
    SpeedEffect speed_;
};

} // namespace ombrel
