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

ChannelState::ChannelState(Mixer& mixer, int32_t track) {
    effects[0] = std::make_unique<ArpeggioEffect>(mixer, track);
    effects[1] = std::make_unique<PortaUpEffect>(mixer, track);
    effects[2] = std::make_unique<PortaDownEffect>(mixer, track);
    effects[3] = std::make_unique<PortaToNoteEffect>(mixer, track);
    effects[4] = std::make_unique<VibratoEffect>(mixer, track);
    effects[5] = std::make_unique<PortaVolumeSlideEffect>(mixer, track);
    effects[6] = std::make_unique<VibratoVolumeSlideEffect>(mixer, track);
    effects[7] = std::make_unique<TremoloEffect>(mixer, track);
    effects[8] = std::make_unique<PanoramicEffect>(mixer, track);
    effects[9] = std::make_unique<SampleOffsetEffect>(mixer, track);
    effects[10] = std::make_unique<VolumeSlideEffect>(mixer, track);
    effects[11] = std::make_unique<JumpToPatternEffect>(mixer, track);
    effects[12] = std::make_unique<VolumeEffect>(mixer, track);
    effects[13] = std::make_unique<PatternBreakEffect>(mixer, track);
    effects[14] = std::make_unique<ExtentedEffects>(mixer, track);
    effects[15] = std::make_unique<SpeedEffect>(mixer, track);
    reset();
}

ChannelState::~ChannelState() = default;

void ChannelState::reset() {
    cell = NoteCell{};
    loadedInstrument = 0;
    instrument = 0;
    notePeriod = 428;
    portaSpeed = 0;
    lastEffect = 0;
    vibratoActive = false;
    vibratoBase = 428;
    vibratoPos = 0;
    vibratoSpeed = 0;
    vibratoDepth = 0;
    tremoloActive = false;
    tremoloBase = 428;
    tremoloPos = 0;
    tremoloSpeed = 0;
    tremoloDepth = 0;
}

template <class A, class B, class Visit>
void ChannelState::visitFields(A& a, B& b, Visit visit) {
    visit(a.cell, b.cell);
    visit(a.loadedInstrument, b.loadedInstrument);
    visit(a.instrument, b.instrument);
    visit(a.notePeriod, b.notePeriod);
    visit(a.portaSpeed, b.portaSpeed);
    visit(a.lastEffect, b.lastEffect);
    visit(a.vibratoActive, b.vibratoActive);
    visit(a.vibratoBase, b.vibratoBase);
    visit(a.vibratoPos, b.vibratoPos);
    visit(a.vibratoSpeed, b.vibratoSpeed);
    visit(a.vibratoDepth, b.vibratoDepth);
    visit(a.tremoloActive, b.tremoloActive);
    visit(a.tremoloBase, b.tremoloBase);
    visit(a.tremoloPos, b.tremoloPos);
    visit(a.tremoloSpeed, b.tremoloSpeed);
    visit(a.tremoloDepth, b.tremoloDepth);
}

void ChannelState::copyStateFrom(const ChannelState& from) {
    visitFields(*this, from, [](auto& mine, const auto& theirs) { mine = theirs; });
    for (int k = 0; k < kEffectSlots; ++k) {
        effects[k]->copyStateFrom(*from.effects[k]);
    }
}

bool ChannelState::sameStateAs(const ChannelState& other) const {
    bool same = true;
    visitFields(*this, other, [&same](const auto& mine, const auto& theirs) { same = same && mine == theirs; });
    for (int k = 0; k < kEffectSlots && same; ++k) {
        same = effects[k]->sameStateAs(*other.effects[k]);
    }
    return same;
}

} // namespace ombrel
