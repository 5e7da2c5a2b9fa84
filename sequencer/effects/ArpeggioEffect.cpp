// SPDX-License-Identifier: MIT
#include "sequencer/effects/ArpeggioEffect.h"

#include "mixer/Voice.h"

namespace ombrel {

void ArpeggioEffect::begin(int32_t param, int32_t, int32_t cellPeriod, int32_t) {
        firstShift = (param >> 4) & 15;
    secondShift = param & 15;
    if (param != 0) {
        if (cellPeriod > 0) {
            basePeriod = voice->currentSample.period;
            voice->setPeriod(basePeriod, rate());
        } else if (active) {
            voice->setPeriod(basePeriod, rate());
        } else {
            basePeriod = voice->currentSample.period;
        }
        active = true;
    } else if (active) {
        voice->setPeriod(cellPeriod > 0 ? cellPeriod : basePeriod, rate());
        active = false;
    }
    step = 0;
    ticks = active;
}

void ArpeggioEffect::tick(int32_t, int32_t) {
    if (!active) {
        return;
    }
    step += 1;
    if (step > 2) {
        step = 0;
    }
        switch (step) {
    case 0:
        voice->setPeriod(basePeriod, rate());
        break;
    case 1:
        voice->setPeriod(shiftedPeriod(firstShifted, firstShift), rate());
        break;
    default:
        voice->setPeriod(shiftedPeriod(secondShifted, secondShift), rate());
        break;
    }
}

void ArpeggioEffect::tickTimes(int32_t count) {
    // The step cycles through 0, 1, 2; only the period of the last tick
    // stays.
    if (active && count > 1 && step >= 0 && step <= 2) {
        // From step 1 with count 4: (1 + 3) % 3 = 1, and the one real tick makes it 2, as 2, 0, 1,
        // 2 would.
        step = (step + count - 1) % 3;
        count = 1;
    }
    for (int32_t k = 0; k < count; ++k) {
        tick(0, 0);
    }
}

int32_t ArpeggioEffect::shiftedPeriod(ShiftedPeriod& memory, int32_t semitones) const {
    if (!memory.known || memory.base != basePeriod || memory.semitones != semitones) {
        memory = {true, basePeriod, semitones, Voice::shiftedPeriod(basePeriod, semitones)};
    }
    return memory.period;
}

void ArpeggioEffect::end() {
    if (active) {
        voice->setPeriod(basePeriod, rate());
        active = false;
        ticks = false;
    }
}

bool ArpeggioEffect::sameStateAs(const Effect& other) const {
    const auto& o = static_cast<const ArpeggioEffect&>(other);
    if (active != o.active) {
        return false;
    }
    // At rest the arpeggio is read only for whether it is idle: its next
    // begin writes the rest, and the base period waits for that.
    if (!active) {
        return idle() == o.idle() && ticksOnlyVolume == o.ticksOnlyVolume;
    }
    return EffectWithMemories::sameStateAs(other);
}

} // namespace ombrel
