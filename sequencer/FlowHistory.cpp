// SPDX-License-Identifier: MIT
#include "sequencer/FlowHistory.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ombrel {

namespace {

// The finaliser of MurmurHash3: every input bit reaches every output bit.
uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// The bits of a double (std::bit_cast, which the web build's library lacks).
uint64_t bitsOf(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint64_t flowBits(const RowFlow& flow) {
    uint64_t bits = 0;
    static_assert(sizeof flow == sizeof bits);
    std::memcpy(&bits, &flow, sizeof bits);
    return bits;
}

// The casts to uint32_t stop a negative low half from spreading into the high one: pair(-1, 0) is
// 0xFFFFFFFF.
uint64_t pair(int32_t low, int32_t high) {
    return uint64_t{static_cast<uint32_t>(low)} | uint64_t{static_cast<uint32_t>(high)} << 32;
}

} // namespace

bool FlowState::sameFlowAs(const FlowState& o) const {
    // Field by field, the cheap and telling ones first.
    return row == o.row && position == o.position && loopActive == o.loopActive && jumpPending == o.jumpPending &&
           breakPending == o.breakPending && speed == o.speed && patternDelay == o.patternDelay &&
           loopStartRow == o.loopStartRow && loopPosition == o.loopPosition && tickRate == o.tickRate &&
           (!loopActive || (loopRow == o.loopRow && loopCount == o.loopCount)) &&
           (!(jumpPending || breakPending) || jumpPosition == o.jumpPosition) &&
           (!breakPending || breakRow == o.breakRow) && sameKeptCells(o);
}

bool FlowState::sameKeptCells(const FlowState& o) const {
    if (keptRow == o.keptRow) {
        return true;
    }
    if (keptMovers != o.keptMovers || !(keptFlow == o.keptFlow)) {
        return false;
    }
    for (uint32_t left = keptMovers; left != 0; left &= left - 1) {
        const int t = std::countr_zero(left);
        if ((keptRow[t].effect & 15) != (o.keptRow[t].effect & 15) || keptRow[t].param != o.keptRow[t].param) {
            return false;
        }
    }
    return true;
}

uint64_t FlowState::hash() const {
    // The fields that do not count hash as 0.
    const uint64_t words[] = {
        pair(position, row),
        pair(speed, patternDelay),
        pair(loopStartRow, loopPosition),
        loopActive ? pair(loopRow, loopCount) : 0,
        pair(jumpPending || breakPending ? jumpPosition : 0, breakPending ? breakRow : 0),
        uint64_t{loopActive} | uint64_t{jumpPending} << 1 | uint64_t{breakPending} << 2,
        bitsOf(tickRate),
        flowBits(keptFlow),
    };
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t w : words) {
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return mix(h);
}

FlowHistory::FlowHistory()
    : states_(new FlowState[kKept]), hashes_(new uint64_t[kKept]()), slots_(new uint32_t[kSlots]()),
      places_(new uint64_t[(size_t{1} << kPlaceBits) / 64]()) {}

FlowHistory::~FlowHistory() = default;

void FlowHistory::startStretch(int64_t rowStarts, bool keepFirst) {
    if (stored_ != 0) {
        emptyTable();
    }
    rowStarts_ = rowStarts;
    hasFirst_ = keepFirst;
    mode_ = Mode::Keeping;
}

void FlowHistory::emptyTable() {
    stored_ = 0;
    stretch_ += 1;
    // A slot has 20 bits for the stretch number, so at 1048576 the numbering restarts. The slots
    // are zeroed first, or old entries would look current, and 1 follows because 0 marks a slot
    // never used.
    if (stretch_ >= (uint32_t{1} << (32 - kIndexBits))) {
        std::memset(slots_.get(), 0, sizeof(uint32_t) * kSlots);
        stretch_ = 1;
    }
}

bool FlowHistory::keeps(const FlowState& state, uint64_t hash) const {
    // At most half the slots are in use: a free one ends every probe. A
    // hash that matches is only a candidate: the states are compared whole.
    for (uint32_t slot = static_cast<uint32_t>(hash) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
        const uint32_t entry = slots_[slot];
        if (entry >> kIndexBits != stretch_) {
            return false;
        }
        const uint32_t index = (entry & kIndexMask) - 1;
        if (hashes_[index] == hash && states_[index].sameFlowAs(state)) {
            return true;
        }
    }
}

void FlowHistory::keep(const FlowState& state, uint64_t hash) {
    states_[stored_] = state;
    hashes_[stored_] = hash;
    uint32_t slot = static_cast<uint32_t>(hash) & (kSlots - 1);
    while (slots_[slot] >> kIndexBits == stretch_) {
        slot = (slot + 1) & (kSlots - 1);
    }
    stored_ += 1;
    slots_[slot] = stretch_ << kIndexBits | static_cast<uint32_t>(stored_);
}

bool FlowHistory::seenBefore(const FlowState& state) {
    if (rowStarts_ == 0) {
        beginStretch() = state;
        return false;
    }
    rowStarts_ += 1;
    switch (mode_) {
    case Mode::Keeping:
        break;
    case Mode::Known:
        return rowStarts_ == repeatAt_;
    case Mode::Search:
        return searchedBefore(state);
    case Mode::Outgrown:
    case Mode::Follow:
        // Outgrown: the caller looks ahead before the next row start.
        last_ = state;
        return false;
    }
    if (rowStarts_ == 2 && hasFirst_) {
        // The first state is compared whole, then kept with the others.
        if (state.sameFlowAs(first_)) {
            return true;
        }
        keep(first_, first_.hash());
    }
    const uint64_t hash = state.hash();
    if (keeps(state, hash)) {
        return true;
    }
    if (stored_ < kKept) {
        keep(state, hash);
        return false;
    }
    firstNotKept_ = state;
    last_ = state;
    mode_ = Mode::Outgrown;
    return false;
}

bool FlowHistory::searchedBefore(const FlowState& state) {
    if (placeKept(state.position, state.row) && keeps(state, state.hash())) {
        found_ = {rowStarts_, 0};
        return true;
    }
    // Brent's: the state held comes back after as many steps as the cycle
    // is long, once it lies on the cycle and the steps between two holds
    // have outgrown it.
    steps_ += 1;
    if (state.sameFlowAs(held_)) {
        found_ = {rowStarts_, steps_};
        return true;
    }
    if (steps_ == power_) {
        held_ = state;
        steps_ = 0;
        power_ = std::min<int64_t>(power_ * 2, int64_t{1} << 62);
    }
    return false;
}

int64_t FlowHistory::quietRowStarts(int32_t position, int32_t row, int64_t most) const {
    if (rowStarts_ == 0 || most <= 0) {
        return 0;
    }
    if (mode_ == Mode::Known) {
        return repeatAt_ > rowStarts_ ? std::min(most, repeatAt_ - rowStarts_ - 1) : most;
    }
    if (mode_ != Mode::Search || found_.rowStart != 0) {
        return 0;
    }
    // Up to the next state to hold and the one held.
    int64_t quiet = std::min(most, power_ - steps_ - 1);
    if (held_.position == position && held_.row >= row) {
        quiet = std::min<int64_t>(quiet, held_.row - row);
    }
    return quiet;
}

void FlowHistory::repeatsAt(int64_t rowStart) {
    mode_ = Mode::Known;
    repeatAt_ = rowStart;
}

void FlowHistory::search() {
    mode_ = Mode::Search;
    std::memset(places_.get(), 0, sizeof(uint64_t) * ((size_t{1} << kPlaceBits) / 64));
    for (int32_t i = 0; i < stored_; ++i) {
        const uint32_t bit = placeBit(states_[i].position, states_[i].row);
        places_[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    held_ = last_;
    steps_ = 0;
    power_ = 1;
    found_ = Found{};
}

void FlowHistory::follow() {
    mode_ = Mode::Follow;
    found_ = Found{};
}

void FlowHistory::copyFrom(const FlowHistory& from) {
    if (&from == this) {
        return;
    }
    if (stored_ != 0) {
        emptyTable();
    }
    mode_ = from.mode_;
    rowStarts_ = from.rowStarts_;
    hasFirst_ = from.hasFirst_;
    first_ = from.first_;
    repeatAt_ = from.repeatAt_;
    firstNotKept_ = from.firstNotKept_;
    last_ = from.last_;
    held_ = from.held_;
    steps_ = from.steps_;
    power_ = from.power_;
    found_ = from.found_;
    for (int32_t i = 0; i < from.stored_; ++i) {
        keep(from.states_[i], from.hashes_[i]);
    }
    if (mode_ == Mode::Search) {
        std::memcpy(places_.get(), from.places_.get(), sizeof(uint64_t) * ((size_t{1} << kPlaceBits) / 64));
    }
}

bool FlowHistory::sameAs(const FlowHistory& other) const {
    if (rowStarts_ != other.rowStarts_) {
        return false;
    }
    if (rowStarts_ == 0) {
        return true;
    }
    if (mode_ != other.mode_ || hasFirst_ != other.hasFirst_ || (hasFirst_ && !first_.sameFlowAs(other.first_)) ||
        stored_ != other.stored_ || !std::equal(hashes_.get(), hashes_.get() + stored_, other.hashes_.get())) {
        return false;
    }
    for (int32_t i = 0; i < stored_; ++i) {
        if (!states_[i].sameFlowAs(other.states_[i])) {
            return false;
        }
    }
    switch (mode_) {
    case Mode::Known: return repeatAt_ == other.repeatAt_;
    case Mode::Outgrown: return firstNotKept_.sameFlowAs(other.firstNotKept_);
    case Mode::Search:
        return held_.sameFlowAs(other.held_) && steps_ == other.steps_ && power_ == other.power_;
    default: return true;
    }
}

} // namespace ombrel
