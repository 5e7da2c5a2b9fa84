// SPDX-License-Identifier: MIT
#include "sequencer/ChannelState.h"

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

namespace ombrel {

ChannelState::ChannelState(StateMachine& sequencer, int32_t track) {
    effects[0] = std::make_unique<ArpeggioEffect>(sequencer, track);
    effects[1] = std::make_unique<PortaUpEffect>(sequencer, track);
    effects[2] = std::make_unique<PortaDownEffect>(sequencer, track);
    effects[3] = std::make_unique<PortaToNoteEffect>(sequencer, track);
    effects[4] = std::make_unique<VibratoEffect>(sequencer, track);
    effects[5] = std::make_unique<PortaVolumeSlideEffect>(sequencer, track);
    effects[6] = std::make_unique<VibratoVolumeSlideEffect>(sequencer, track);
    effects[7] = std::make_unique<TremoloEffect>(sequencer, track);
    effects[8] = std::make_unique<PanoramicEffect>(sequencer, track);
    effects[9] = std::make_unique<SampleOffsetEffect>(sequencer, track);
    effects[10] = std::make_unique<VolumeSlideEffect>(sequencer, track);
    effects[11] = std::make_unique<JumpToPatternEffect>(sequencer, track);
    effects[12] = std::make_unique<VolumeEffect>(sequencer, track);
    effects[13] = std::make_unique<PatternBreakEffect>(sequencer, track);
    effects[14] = std::make_unique<ExtentedEffects>(sequencer, track);
    effects[15] = std::make_unique<SpeedEffect>(sequencer, track);
}

ChannelState::~ChannelState() = default;

void ChannelState::reset() {
    static_cast<TrackState&>(*this) = TrackState{};
}

void ChannelState::copyStateFrom(const ChannelState& from) {
    static_cast<TrackState&>(*this) = from;
    for (int k = 0; k < kEffectSlots; ++k) {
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
