// SPDX-License-Identifier: MIT
#pragma once

// What every fuzz target asks of a module that loaded: a well-formed
// layout, with every byte a player reads touched so that the sanitizers
// see any bad one. A failed check aborts (a finding).

#include "loader/DigitalTrackerModule.h"

#include <cstdint>
#include <cstdlib>

namespace ombrel::fuzz {

inline void checkLoadedModule(const DigitalTrackerModule& module) {
    if (!module.loaded || module.speed < 1 || module.speed > 31 || module.tempo < 32 || module.tempo > 255) {
        std::abort();
    }
    unsigned sum = 0;
    for (int32_t i = 0; i < module.instrumentCount(); ++i) {
        const Instrument& ins = module.instruments[i];
        if (!ins.data) {
            continue;
        }
        const int64_t loopEnd = int64_t(ins.loopStart) + ins.loopLength + (ins.bits == 16 ? 2 : 1);
        if (ins.loopLength < 0 || ins.loopStart < 0 || (ins.loopLength > 0 && loopEnd > ins.dataBytes) ||
            (ins.length > 0 && int64_t(ins.length) + 8 > ins.dataBytes)) {
            std::abort();
        }
        sum += ins.data[0] + ins.data[ins.dataBytes - 1];
    }
    if (module.patterns) {
        for (int slot = 0; slot < kPatternSlots; ++slot) {
            const Pattern& p = module.patterns[slot];
            const int64_t cells = int64_t(p.rows) * p.tracks;
            if (cells > 0) {
                sum += static_cast<unsigned>(p.cells[0].period + p.cells[cells - 1].param);
            }
        }
    }
    for (int32_t i = 0; i < module.positionCount; ++i) {
        sum += static_cast<unsigned>(module.orderList[i]);
    }
    volatile unsigned sink = sum;
    (void)sink;
}

} // namespace ombrel::fuzz
