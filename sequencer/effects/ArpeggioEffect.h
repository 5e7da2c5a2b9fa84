// SPDX-License-Identifier: MIT
#pragma once

#include "sequencer/Effect.h"

#include <cstdint>

namespace ombrel {

// What the effect below remembers between its calls.
struct ArpeggioMemories {
    int32_t basePeriod = 428;
    bool active = false;
    int32_t step = 0;
    int32_t firstShift = 0;
    int32_t secondShift = 0;

    bool operator==(const ArpeggioMemories&) const = default;
};

// Effect 0: cycles base, +first, +second semitones tick by tick; the effect of
// every empty effect column, which stops a running arpeggio.
class ArpeggioEffect final : public EffectWithMemories<ArpeggioMemories> {
public:
    ArpeggioEffect(StateMachine& sequencer, int32_t track) : EffectWithMemories(sequencer, track, /*ticks=*/true) {}

    void begin(int32_t param, int32_t notePeriod, int32_t cellPeriod, int32_t reserved) override;
    void tick(int32_t reserved1, int32_t reserved2) override;
    void tickTimes(int32_t count) override;
    void end() override;
    // The shifted periods it keeps only save work: each knows what it was
    // worked out from.
    bool sameStateAs(const Effect& other) const override;
    // At rest: stopped and idle. Any stopped arpeggio acts as this one does,
    // since its next begin writes all it remembers.
    void settle() {
        active = false;
        ticks = false;
        step = 0;
        firstShift = 0;
        secondShift = 0;
    }
    // Whether begin with a param and a cell period of 0 (an empty effect
    // column without a note) would leave everything as it is.
    bool idle() const { return !active && !ticks && step == 0 && firstShift == 0 && secondShift == 0; }

private:
    // A shifted period of basePeriod, remembered for its base and shift: an
    // arpeggio plays the same two shifted periods for as long as it runs.
    struct ShiftedPeriod {
        bool known = false;
        int32_t base = 0;
        int32_t semitones = 0;
        int32_t period = 0;
    };
    int32_t shiftedPeriod(ShiftedPeriod& memory, int32_t semitones) const;

    ShiftedPeriod firstShifted;
    ShiftedPeriod secondShifted;
};

} // namespace ombrel
