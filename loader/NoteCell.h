// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

// The effect numbers of a cell's effect column, each named after the effect
// that plays it.
enum EffectNumber : int32_t {
    kArpeggioEffect = 0x0,
    kPortaUpEffect = 0x1,
    kPortaDownEffect = 0x2,
    kPortaToNoteEffect = 0x3,
    kVibratoEffect = 0x4,
    kPortaVolumeSlideEffect = 0x5,
    kVibratoVolumeSlideEffect = 0x6,
    kTremoloEffect = 0x7,
    kPanoramicEffect = 0x8,
    kSampleOffsetEffect = 0x9,
    kVolumeSlideEffect = 0xA,
    kJumpToPatternEffect = 0xB,
    kVolumeEffect = 0xC,
    kPatternBreakEffect = 0xD,
    kExtendedEffects = 0xE,
    kSpeedEffect = 0xF,
};

// The sub-numbers of the extended effects (effect E names one in the high
// nibble of its param); the others do nothing.
enum ExtendedEffectNumber : int32_t {
    kFinePortaUpEffect = 0x1,
    kFinePortaDownEffect = 0x2,
    kPatternLoopEffect = 0x6,
    kRetrigNoteEffect = 0x9,
    kFineVolSlideUpEffect = 0xA,
    kFineVolSlideDownEffect = 0xB,
    kNoteCutEffect = 0xC,
    kDelayNoteEffect = 0xD,
    kPatternDelayEffect = 0xE,
};

// One decoded pattern cell.
struct NoteCell {
    int32_t period = 428;   // Amiga period; 0 = no note
    int32_t instrument = 0; // 1-based; 0 = none
    int32_t effect = 0;     // 0..15, an EffectNumber
    int32_t param = 0;      // 0..255
    int32_t volume = 0;     // volume column 0..63; 0 = none

    // The sub-number of an extended effect (meaningful with effect E).
    int32_t extendedEffect() const { return (param >> 4) & 15; }
    // Whether the cell's note starts on a later tick of its row (EDx): row
    // processing leaves it to the note delay.
    bool delaysItsNote() const { return effect == kExtendedEffects && extendedEffect() == kDelayNoteEffect; }
    // Whether the cell's effect slides to its note rather than playing it
    // (porta to note, alone or with a volume slide).
    bool slidesToItsNote() const { return effect == kPortaToNoteEffect || effect == kPortaVolumeSlideEffect; }
    // 1 when the cell's effect moves the song rather than its track: a
    // position jump, a pattern break, speed or tempo, a pattern loop or a
    // pattern delay. Without branches: the effects of a song's cells follow
    // no pattern a predictor could learn.
    uint32_t movesTheSong() const {
        constexpr uint32_t kMovers = 1u << kJumpToPatternEffect | 1u << kPatternBreakEffect | 1u << kSpeedEffect;
        constexpr uint32_t kExtendedMovers = 1u << kPatternLoopEffect | 1u << kPatternDelayEffect;
        const uint32_t e = static_cast<uint32_t>(effect) & 15;
        const uint32_t high = (static_cast<uint32_t>(param) >> 4) & 15;
        return ((kMovers >> e) & 1) | (static_cast<uint32_t>(e == kExtendedEffects) & ((kExtendedMovers >> high) & 1));
    }

    bool operator==(const NoteCell&) const = default;
};

} // namespace ombrel
