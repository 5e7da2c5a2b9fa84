// SPDX-License-Identifier: MIT
#include "sequencer/ChannelState.h"

namespace ombrel {

ChannelState::ChannelState(StateMachine& sequencer, int32_t track)
    // In effect-number order, 0 to F.
    : effects{&arpeggio_, &portaUp_, &portaDown_, &portaToNote_,
              &vibrato_, &portaVolumeSlide_, &vibratoVolumeSlide_, &tremolo_,
              &panoramic_, &sampleOffset_, &volumeSlide_, &jumpToPattern_,
              &volume_, &patternBreak_, &extended_, &speed_},
      arpeggio_(sequencer, track), portaUp_(sequencer, track), portaDown_(sequencer, track),
      portaToNote_(sequencer, track), vibrato_(sequencer, track), portaVolumeSlide_(sequencer, track),
      vibratoVolumeSlide_(sequencer, track), tremolo_(sequencer, track), panoramic_(sequencer, track),
      sampleOffset_(sequencer, track), volumeSlide_(sequencer, track), jumpToPattern_(sequencer, track),
      volume_(sequencer, track), patternBreak_(sequencer, track), extended_(sequencer, track),
      speed_(sequencer, track) {}

ChannelState::~ChannelState() = default;

void ChannelState::reset() {
    // Assigns only the base part, so notePeriod returns to 428 while the effects keep their
    // memories and flags.
    static_cast<TrackState&>(*this) = TrackState{};
}

void ChannelState::copyStateFrom(const ChannelState& from) {
    static_cast<TrackState&>(*this) = from;
    for (int k = 0; k < kEffectSlots; ++k) {
        // The effect objects stay in place and take over values, since each is bound to this
        // channel's mixer.
        effects[k]->copyStateFrom(*from.effects[k]);
    }
}

bool ChannelState::sameStateAs(const ChannelState& other) const {
    if (!(static_cast<const TrackState&>(*this) == other)) {
        return false;
    }
    for (int k = 0; k < kEffectSlots; ++k) {
        if (!effects[k]->sameStateAs(*other.effects[k])) {
            return false;
        }
    }
    return true;
}

} // namespace ombrel
