// SPDX-License-Identifier: MIT
#include "loader/RowFlow.h"

#include <bit>

namespace ombrel {

RowFlow RowFlow::speedOrTempo(int32_t param) {
    const int32_t v = param & 255;
    RowFlow f;
    if (v < 32) {
        f.speed = static_cast<uint8_t>(v == 0 ? 1 : v);
    } else {
        f.tempo = static_cast<uint8_t>(v);
    }
    return f;
}

RowFlow RowFlow::jump(int32_t param, int32_t positions) {
    RowFlow f;
    f.flags = kJump;
    f.jumpTo = static_cast<uint8_t>(param >= 0 && param < positions ? param : 0);
    return f;
}

RowFlow RowFlow::patternBreak(int32_t param) {
    RowFlow f;
    f.flags = kBreak;
    // Two decimal digits; nibbles above 9 count at face value.
    f.breakRow = static_cast<uint8_t>(((param >> 4) & 15) * 10 + (param & 15));
    return f;
}

RowFlow RowFlow::patternLoop(int32_t count) {
    RowFlow f;
    if ((count & 15) == 0) {
        f.flags = kLoopStart;
    } else {
        f.loopCount = static_cast<uint8_t>(count & 15);
    }
    return f;
}

RowFlow RowFlow::patternDelay(int32_t count) {
    RowFlow f;
    f.flags = kDelay;
    f.delay = static_cast<uint8_t>(count & 15);
    return f;
}

RowFlow RowFlow::ofCell(const NoteCell& cell, int32_t positions) {
    switch (cell.effect & 15) {
    case kJumpToPatternEffect: return jump(cell.param, positions);
    case kPatternBreakEffect: return patternBreak(cell.param);
    case kSpeedEffect: return speedOrTempo(cell.param);
    case kExtendedEffects:
        switch (cell.extendedEffect()) {
        case kPatternLoopEffect: return patternLoop(cell.param & 15);
        case kPatternDelayEffect: return patternDelay(cell.param & 15);
        default: return {};
        }
    default: return {};
    }
}

RowFlow RowFlow::ofRow(const NoteCell* cells, uint32_t movers, int32_t positions) {
    RowFlow f;
    for (uint32_t left = movers; left != 0; left &= left - 1) {
        f = f.then(ofCell(cells[std::countr_zero(left)], positions));
    }
    return f;
}

RowFlow RowFlow::then(const RowFlow& next) const {
    RowFlow f = *this;
    f.flags = flags | next.flags;
    if (next.speed != 0) {
        f.speed = next.speed;
    }
    if (next.tempo != 0) {
        f.tempo = next.tempo;
    }
    if (next.flags & kDelay) {
        f.delay = next.delay;
        f.delaySpeed = next.delaySpeed != 0 ? next.delaySpeed : speed;
    }
    // A jump or break undoes the loop backs before it.
    if (next.flags & (kJump | kBreak)) {
        f.loopCount = next.loopCount;
    } else if (loopCount == 0) {
        f.loopCount = next.loopCount;
    }
    if (next.flags & kJump) {
        f.jumpTo = next.jumpTo;
    }
    if (next.flags & kBreak) {
        f.breakRow = next.breakRow;
    }
    return f;
}

} // namespace ombrel
