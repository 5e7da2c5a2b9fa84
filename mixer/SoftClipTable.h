// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

namespace ombrel {

// The soft clip of one track count as a table of what SoftClip gives for the
// sum x (and, by symmetry, -x). Where the value never rises by more than 1
// from one sum to the next (two tracks and more), one 16-bit entry holds the
// values of two sums, x = 2k and 2k + 1: the value of 2k times 2, plus what
// it rises by at 2k + 1. The half as many entries stay in a closer cache.
//
// The storage for every sum 32 tracks can reach is allocated once. The
// entries are filled from 0 upwards as far as the sums met so far need, and
// filling evaluates the formula only where its value changes, since the
// formula never falls as the sum grows. Sums beyond the reach of the tracks
// (none can occur) are given by the formula itself.
class SoftClipTable {
public:
    static constexpr int32_t kLargestSumPerTrack = 32768;
    static constexpr int32_t kMaxTracks = 32;

    // The storage is set aside by allocate, or else by the first prepare.
    SoftClipTable() = default;
    void allocate();

    // Empties the table when the track count differs from the one it holds.
    void prepare(int32_t trackCount);

    // The 16-bit value of a sum, as SoftClip(trackCount) gives it.
    int32_t operator()(int32_t sum) {
        const uint32_t magnitude = sum < 0 ? 0u - static_cast<uint32_t>(sum) : static_cast<uint32_t>(sum);
        if (magnitude >= filled_) {
            return beyondFilled(sum, magnitude);
        }
        const int32_t y = valueAt(magnitude);
        return sum < 0 ? -y : y;
    }

    // Converts sums into 16-bit values; eight at a time with AVX2 where the
    // machine has it (unless told not to: the tests cover both ways) or
    // with SSE2, one at a time otherwise.
    void convert(const int32_t* sums, int16_t* out, int count, bool mayUseAvx2 = true);
    // The same, and the sums become 0 (one pass for a mix buffer that is
    // mixed into afresh).
    void convertAndClear(int32_t* sums, int16_t* out, int count);

private:
    // The value of a filled magnitude.
    int32_t valueAt(uint32_t magnitude) const {
        if (!paired_) {
            return values_[magnitude];
        }
        const uint32_t entry = values_[magnitude >> 1];
        return static_cast<int32_t>((entry >> 1) + (entry & magnitude & 1));
    }
    // Gives magnitude x the value y, x following the last one given.
    void fill(uint32_t x, int32_t y);

    // With Clear, `cleared` (the same as `sums`) is cleared as it is read.
    template <bool Clear>
    void convertSums(const int32_t* sums, int32_t* cleared, int16_t* out, int count, bool mayUseAvx2);
    int32_t beyondFilled(int32_t sum, uint32_t magnitude);
    // Fills the entries up to at least `magnitude`, whole runs of one value
    // at a time.
    void fillTo(uint32_t magnitude);

    std::unique_ptr<uint16_t[]> values_;
    bool paired_ = false;     // an entry holds the values of two sums
    int32_t trackCount_ = -1;
    uint32_t filled_ = 0;     // entries 0 .. filled_ - 1 hold their values
    uint32_t reachable_ = 0;  // the largest sum the tracks can reach
    int32_t valueAtFilled_ = 0; // the formula's value at filled_
    double k_ = 0.0;
    double scale_ = 0.0;
};

} // namespace ombrel
