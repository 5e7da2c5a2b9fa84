// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {

// What the first bytes of a file say it holds.
enum class Content {
    None,   // neither of the two
    Module, // a DTM module: "D.T." and a first chunk length other than 0
    // A Pack-Ice image whose header could be true ("ICE!", a packed length
    // above its 12 header bytes, an unpacked length from 1 to 2^31 - 1 that
    // a stream of that size can give). Pack-Ice packs any file: whether it
    // holds a module shows once it is unpacked.
    Packed,
};

// The bytes that decide: a file's first 12 (more are not looked at). A
// file shorter than that, given whole, holds neither: a module is at least
// 22 bytes long, a packed image at least 13.
inline constexpr size_t kProbeBytes = 12;

// What a file whose first bytes are these holds; `size` may be anything
// (only the first kProbeBytes count).
Content probeContent(const uint8_t* bytes, size_t size);

} // namespace ombrel
