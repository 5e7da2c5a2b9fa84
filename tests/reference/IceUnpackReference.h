// SPDX-License-Identifier: MIT
#pragma once

// The plain form of the Pack-Ice 2.4 decoder: the stream read a bit at a
// time, every copy byte by byte where it overlaps. The yardstick for the
// loader's unpacker (unpackIceImage), which must match it outcome for
// outcome and byte for byte.

#include "loader/IceUnpacker.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ombrel {

inline constexpr int64_t kIceHeaderSize = 12;

// The bit reader: the current byte, a mask with at most one bit set, and
// the input cursor shared with the literal runs (the next byte taken is
// image[cursor - 1]). Bytes below offset 12 are never taken: asking for
// one sets `exhausted` and yields 0 bits.
struct IceBitReader {
    const uint8_t* image = nullptr;
    int64_t cursor = 0;
    uint32_t current = 0;
    uint32_t mask = 0;
    bool exhausted = false;
};

// Sets the reader up on the stream's last byte (offset P - 1), at its end
// marker. False when there is no such byte or it is 0 (no marker).
bool iceStartBits(IceBitReader& state, const uint8_t* image, int64_t packedLength);
// `count` bits, the first one most significant; 0 bits read nothing.
uint32_t getBits(int count, IceBitReader& state);

// NotPacked for an image that does not begin with "ICE!" or declares an
// unpacked length U of 0 or 2^31 and more; Failed when P lies outside the
// image or the stream is corrupt; Unpacked with the U bytes in `output`.
// The caller keeps U small enough to allocate.
IceOutcome iceUnpackReference(const uint8_t* image, size_t size, std::vector<uint8_t>& output);

} // namespace ombrel
