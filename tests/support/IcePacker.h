// SPDX-License-Identifier: MIT
#pragma once

// A Pack-Ice 2.4 packer for tests.
//
// The stream is read by the unpacker from its last byte downwards and fills
// the output from its last byte downwards, so the packer parses the image
// from its end: literal runs (1 to 33037 bytes) alternating with matches
// (2 to 1033 bytes copied from d + 1 bytes above). A literal run is always
// followed by a match unless the output is complete; a match may follow a
// match.
//
// IceStreamWriter writes exact streams token by token (and raw bits and
// bytes for hostile streams); icePack parses an image with hash-chained
// greedy or lazy matching and writes it through the writer.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ombrel::test {

// Which codes a stream used, by class.
struct IcePackStats {
    int literalRuns = 0;
    int matches = 0;
    int literalSteps[6] = {};       // runs that ended at step 0..5
    int matchLengthClasses[5] = {}; // leading 1 bits 0..4 of the length code
    int distanceClasses[3] = {};    // n > 0: leading 1 bits 0..2 of the distance code
    int shortDistanceClasses[2] = {}; // n = 0: selector bit 0 (6 bits) / 1 (9 bits)
};

inline constexpr int kIceMaxLiteralRun = 33037;
inline constexpr int kIceMinMatch = 2;
inline constexpr int kIceMaxMatch = 1033;

class IceStreamWriter {
public:
    // firstByteBits: data bits above the end marker in the first byte taken
    // (0 to 7; 0 gives the byte 80 hex).
    explicit IceStreamWriter(int firstByteBits = 7);

    // One literal run: the flag bit 1, the run length, the bytes. `bytes`
    // are the run's output bytes in output order (lowest address first);
    // they are taken from the stream highest first. A run may not follow
    // a run.
    void literalRun(const uint8_t* bytes, size_t count);
    // One match of `length` bytes (2..1033), each copied from d + 1 bytes
    // above; after a match the flag bit 0 comes first. Throws for a
    // distance the length's code cannot express.
    void match(int length, int distance);

    // Raw access for hostile streams.
    void putBit(int bit);
    void putBits(uint32_t value, int count); // most significant bit first
    void putByte(uint8_t byte);              // a byte taken directly

    // The packed image: "ICE!", P, U, stream.
    std::vector<uint8_t> finish(uint32_t unpackedLength) const;
    const IcePackStats& stats() const { return stats_; }

    // Bits of a match code without its flag bit; 0 when not expressible.
    static int matchCost(int length, int distance);

private:
    std::vector<uint8_t> taken_; // bytes in the order the unpacker takes them
    size_t bitByte_ = 0;
    int nextBit_ = 7;
    int bitsLeft_ = 0;
    bool flagDue_ = true;
    IcePackStats stats_;
};

struct IcePackOptions {
    bool lazy = true;       // try the next position before taking a match
    int maxChain = 512;     // candidates looked at per position (0: all)
    int minMatch = 2;       // shorter matches only end over-long literal runs
    int firstByteBits = 7;
};

// Packs the image. Throws std::runtime_error for data that cannot be
// expressed (a stretch of more than 33037 bytes without any match).
std::vector<uint8_t> icePack(const std::vector<uint8_t>& image, const IcePackOptions& options = {},
                             IcePackStats* stats = nullptr);
std::vector<uint8_t> icePack(const uint8_t* image, size_t size, const IcePackOptions& options = {},
                             IcePackStats* stats = nullptr);

} // namespace ombrel::test
