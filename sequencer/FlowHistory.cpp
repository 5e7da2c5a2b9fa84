// SPDX-License-Identifier: MIT
#include "sequencer/FlowHistory.h"

#include <algorithm>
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

uint64_t pair(int32_t low, int32_t high) {
    return uint64_t{static_cast<uint32_t>(low)} | uint64_t{static_cast<uint32_t>(high)} << 32;
}

} // namespace

bool FlowState::sameFlowAs(const FlowState& o) const {
    // Field by field, the cheap and telling ones first.
    return row == o.row && position == o.position && loopActive == o.loopActive && jumpPending == o.jumpPending &&
           breakPending == o.breakPending && speed == o.speed && patternDelay == o.patternDelay &&
           loopStartRow == o.loopStartRow && loopPosition == o.loopPosition && tickRate == o.tickRate &&
           keptCells == o.keptCells && (!loopActive || (loopRow == o.loopRow && loopCount == o.loopCount)) &&
           (!(jumpPending || breakPending) || jumpPosition == o.jumpPosition) && (!breakPending || breakRow == o.breakRow);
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
        keptCells,
    };
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t w : words) {
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return mix(h);
}

FlowHistory::FlowHistory() : hashes_(new uint64_t[kHashed]()), slots_(new uint32_t[kSlots]()) {}

FlowHistory::~FlowHistory() = default;

void FlowHistory::emptyTable() {
    stored_ = 0;
    stretch_ += 1;
    if (stretch_ >= (uint32_t{1} << (32 - kIndexBits))) {
        std::memset(slots_.get(), 0, sizeof(uint32_t) * kSlots);
        stretch_ = 1;
    }
}

bool FlowHistory::contains(uint64_t hash) const {
    // At most half the slots are in use: a free one ends every probe.
    for (uint32_t slot = static_cast<uint32_t>(hash) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
        const uint32_t entry = slots_[slot];
        if (entry >> kIndexBits != stretch_) {
            return false;
        }
        if (hashes_[(entry & kIndexMask) - 1] == hash) {
            return true;
        }
    }
}

void FlowHistory::insert(uint64_t hash) {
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
    if (rowStarts_ == 2) {
        // The first state is compared whole, then hashed with the others.
        if (hasFirst_ && state.sameFlowAs(first_)) {
            return true;
        }
        if (hasFirst_) {
            insert(first_.hash());
        }
        insert(state.hash());
        return false;
    }
    if (stored_ < kHashed) {
        const uint64_t hash = state.hash();
        if (contains(hash)) {
            return true;
        }
        insert(hash);
        if (stored_ == kHashed) {
            // The table is full: Brent's search goes on from this state.
            held_ = state;
            steps_ = 0;
            power_ = 1;
        }
        return false;
    }
    if (state.sameFlowAs(held_)) {
        return true;
    }
    steps_ += 1;
    if (steps_ == power_) {
        held_ = state;
        steps_ = 0;
        power_ = std::min<int64_t>(power_ * 2, int64_t{1} << 62);
    }
    return false;
}

void FlowHistory::copyFrom(const FlowHistory& from) {
    if (&from == this) {
        return;
    }
    emptyTableIfUsed();
    rowStarts_ = from.rowStarts_;
    hasFirst_ = from.hasFirst_;
    first_ = from.first_;
    held_ = from.held_;
    steps_ = from.steps_;
    power_ = from.power_;
    for (int32_t i = 0; i < from.stored_; ++i) {
        insert(from.hashes_[i]);
    }
}

bool FlowHistory::sameAs(const FlowHistory& other) const {
    if (rowStarts_ != other.rowStarts_) {
        return false;
    }
    if (rowStarts_ == 0) {
        return true;
    }
    if (hasFirst_ != other.hasFirst_ || (hasFirst_ && !first_.sameFlowAs(other.first_)) || stored_ != other.stored_ ||
        !std::equal(hashes_.get(), hashes_.get() + stored_, other.hashes_.get())) {
        return false;
    }
    return stored_ < kHashed || (held_.sameFlowAs(other.held_) && steps_ == other.steps_ && power_ == other.power_);
}

} // namespace ombrel
