// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

namespace ombrel {

// One sample of a module.
//
// Sample data layout, as the voices read it: 8-bit data as signed bytes,
// 16-bit data as signed little-endian words, stereo data with the two
// channels' values alternating. The block holds at least length + 8 bytes
// (zero-padded past the sample), and a looping instrument has the value at
// loopStart copied to loopStart + loopLength so interpolation across the
// loop end blends into the loop start.
struct Instrument {
    char name[64] = {};
    int32_t length = 0;     // bytes
    int32_t finetune = 0;   // 0..255, low nibble used as -8..+7
    int32_t volume = 0;     // 0..255 as stored
    int32_t loopStart = 0;  // bytes
    int32_t loopLength = 0; // bytes; 0 = no loop
    int32_t sampleRate = 8363;
    int32_t bits = 8;
    bool stereo = false;
    std::unique_ptr<uint8_t[]> data; // null until a "DAIT" chunk brings bytes
    int32_t dataBytes = 0;           // bytes allocated in data
};

} // namespace ombrel
