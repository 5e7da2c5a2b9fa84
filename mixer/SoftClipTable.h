// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

namespace ombrel {

// The soft clip of one track count as a table: entry x holds what SoftClip
// gives for the sum x (and, by symmetry, -x).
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
        const int32_t y = values_[magnitude];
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
    // With Clear, `cleared` (the same as `sums`) is cleared as it is read.
    template <bool Clear>
    void convertSums(const int32_t* sums, int32_t* cleared, int16_t* out, int count, bool mayUseAvx2);
    int32_t beyondFilled(int32_t sum, uint32_t magnitude);
    // Fills the entries up to at least `magnitude`, whole runs of one value
    // at a time.
    void fillTo(uint32_t magnitude);

    std::unique_ptr<int16_t[]> values_;
    int32_t trackCount_ = -1;
    uint32_t filled_ = 0;     // entries 0 .. filled_ - 1 hold their values
    uint32_t reachable_ = 0;  // the largest sum the tracks can reach
    int32_t valueAtFilled_ = 0; // the formula's value at filled_
    double k_ = 0.0;
    double scale_ = 0.0;
};

} // namespace ombrel
