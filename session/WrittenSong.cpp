// SPDX-License-Identifier: MIT
#include "session/WrittenSong.h"

#include "loader/DigitalTrackerModule.h"

namespace ombrel {

namespace {

const Pattern* patternOf(const DigitalTrackerModule* module, int32_t number) {
    if (module == nullptr || module->patterns == nullptr || number < 0 || number >= kPatternSlots) {
        return nullptr;
    }
    const Pattern& p = module->patterns[number];
    return p.cells != nullptr && p.rows > 0 && p.tracks > 0 ? &p : nullptr;
}

} // namespace

int32_t WrittenSong::positions() const {
    return module_ == nullptr || module_->orderList == nullptr ? 0 : module_->positionCount;
}

int32_t WrittenSong::patternAt(int32_t position) const {
    return position >= 0 && position < positions() ? module_->orderList[position] : -1;
}

int32_t WrittenSong::rows(int32_t pattern) const {
    const Pattern* p = patternOf(module_, pattern);
    return p == nullptr ? 0 : p->rows;
}

int32_t WrittenSong::tracks(int32_t pattern) const {
    const Pattern* p = patternOf(module_, pattern);
    return p == nullptr ? 0 : p->tracks;
}

bool WrittenSong::hasVolumeColumn() const {
    return module_ != nullptr && module_->patternFormat == kPatternFormat204;
}

bool WrittenSong::cell(int32_t pattern, int32_t row, int32_t track, WrittenCell& out) const {
    const Pattern* p = patternOf(module_, pattern);
    if (p == nullptr || row < 0 || row >= p->rows || track < 0 || track >= p->tracks) {
        return false;
    }
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(p->tracks) + static_cast<size_t>(track);
    const NoteCell& c = p->cells[at];
    WrittenCell w;
    w.period = c.period > 0 ? c.period : 0;
    if (hasVolumeColumn()) {
        w.note = noteOf204Period(c.period);
        w.volume = c.volume;
    } else {
        w.note = noteOfPeriod(c.period);
    }
    w.instrument = c.instrument;
    w.effect = c.effect;
    w.param = c.param;
    out = w;
    return true;
}

} // namespace ombrel
