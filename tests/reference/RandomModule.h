// SPDX-License-Identifier: MIT
#pragma once

// Random DTM modules for the differential tests: every sample kind (8- and
// 16-bit, mono and stereo, odd sample rates, short and long, looping or
// not), random cells in both encodings with every effect, tempo and speed
// changes, panoramic track pans. The same seed gives the same image.

#include <cstdint>
#include <vector>

namespace ombrel::test {

std::vector<uint8_t> randomModuleImage(uint64_t seed);

} // namespace ombrel::test
