// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

// The element read for a frame of sample data: the frame itself for mono
// data (stereo side 0), its element on the sample's side (1 even, 2 odd)
// for interleaved stereo data.
inline int64_t elementOfFrame(int32_t stereoSide, int64_t frame) {
    switch (stereoSide) {
    case 1:
        return 2 * frame;
    case 2:
        return 2 * frame + 1;
    default:
        return frame;
    }
}

// One element of 8-bit or 16-bit sample data, scaled to 16 bits.
template <int Bits>
int32_t readElement(const uint8_t* data, int64_t index) {
    if constexpr (Bits == 8) {
        return static_cast<int32_t>(static_cast<int8_t>(data[index])) * 256;
    } else {
        // 16-bit data is held as little-endian words.
        const uint8_t* word = data + 2 * index;
        return static_cast<int16_t>(static_cast<uint16_t>(word[0] | (word[1] << 8)));
    }
}

} // namespace ombrel
