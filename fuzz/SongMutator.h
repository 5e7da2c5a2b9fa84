// SPDX-License-Identifier: MIT
#pragma once

// Mutations of a song's fields (see SongFields.h), each one change a
// tracker's user or a broken writer could make: a cell's note, instrument,
// volume or effect (with a parameter that means something to that effect:
// a jump to a position the order list has, a break to a row the pattern
// has, a loop, a delay, a speed or a tempo), a pattern's rows or number, an
// entry of the order list, an instrument's sample format, loop, length,
// rate or bytes, the header's speed, tempo, track count, pans and cell
// format, and chunks added or left out. Values come from the ranges that
// matter to the engine, with their edges and just past them.

#include "SongFields.h"

#include <cstdint>
#include <random>

namespace ombrel::fuzz {

class SongMutator {
public:
    explicit SongMutator(uint32_t seed) : dice_(mixed(seed)) {}

    // One to four changes.
    void mutate(SongFields& song);
    // Takes a part of `from` (instruments, patterns and order, a few
    // patterns, the header) into `into`.
    void crossOver(SongFields& into, const SongFields& from);

    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(dice_); }
    bool chance(int percent) { return between(0, 99) < percent; }

private:
    // Neighbouring seeds spread over the generator's states (its first
    // numbers from small seeds are small).
    static uint32_t mixed(uint32_t seed) {
        uint64_t z = seed + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) % 2147483646u) + 1;
    }

    template <typename T, size_t N>
    T oneOf(const T (&values)[N]) {
        return values[between(0, static_cast<int>(N) - 1)];
    }

    void mutateOnce(SongFields& song);
    void mutateCell(SongFields& song);
    void mutateCellEffect(const SongFields& song, int rows, test::CellSpec& cell);
    void mutatePatternRows(SongFields& song);
    void mutatePattern(SongFields& song);
    void mutateOrder(SongFields& song);
    void mutateInstrument(SongFields& song);
    void mutateLoop(test::InstrumentSpec& ins);
    void mutateSampleBytes(test::InstrumentSpec& ins);
    void mutateHeader(SongFields& song);
    void mutateChunks(SongFields& song);
    void mutateFormat(SongFields& song);

    PatternFields& somePattern(SongFields& song);
    int period();
    int patternNumber(const SongFields& song);
    test::InstrumentSpec newInstrument();

    std::minstd_rand dice_;
};

} // namespace ombrel::fuzz
