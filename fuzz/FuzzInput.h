// SPDX-License-Identifier: MIT
#pragma once

// The fuzz input layout shared by the target and the seed writer: the first
// byte chooses how the rest becomes a module image.
//   bit 0 clear: the rest is the image, loaded as it is (plain or packed);
//   bit 0 set:   the rest is packed with the test packer first, so the
//                unpacker sees well-formed streams of mutated modules.

#include <cstdint>

namespace ombrel::fuzz {

inline constexpr uint8_t kAsIs = 0;
inline constexpr uint8_t kPackFirst = 1;

} // namespace ombrel::fuzz
