// SPDX-License-Identifier: MIT
#pragma once

// The mode byte that begins the inputs of the load, whole-path and
// differential targets (the seed writer writes it, the mutator keeps it):
// it chooses how the image after it becomes the module image loaded.
//   bit 0 clear: the rest is the image, loaded as it is (plain or packed);
//   bit 0 set:   the rest is packed with the test packer first, so the
//                unpacker sees well-formed streams of mutated modules.

#include "support/IcePacker.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ombrel::fuzz {

inline constexpr uint8_t kAsIs = 0;
inline constexpr uint8_t kPackFirst = 1;

// Greedy matching over short chains: well-formed streams, cheaply.
inline test::IcePackOptions cheapPacking(int firstByteBits) {
    test::IcePackOptions cheap;
    cheap.lazy = false;
    cheap.maxChain = 4;
    cheap.firstByteBits = firstByteBits;
    return cheap;
}

// The image as the mode asks, cheaply packed into `packed` when it asks for
// packing and is at most `largest` bytes (bits 1..3 of the mode choose the
// stream's first byte); as it is when it cannot be packed.
inline void packFirstIfAsked(uint8_t mode, size_t largest, const uint8_t*& image, size_t& size,
                             std::vector<uint8_t>& packed) {
    if ((mode & 1) != kPackFirst || size > largest) {
        return;
    }
    try {
        packed = test::icePack(image, size, cheapPacking(7 - ((mode >> 1) & 7)));
        image = packed.data();
        size = packed.size();
    } catch (const std::runtime_error&) {
        // Not expressible as a Pack-Ice stream: loaded as it is.
    }
}

} // namespace ombrel::fuzz
