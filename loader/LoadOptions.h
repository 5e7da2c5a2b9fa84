// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace ombrel {

// Real modules are a few megabytes; this leaves room for far larger ones
// while a hostile file cannot make the loader take gigabytes.
inline constexpr size_t kDefaultMaxModuleBytes = size_t(64) << 20;

// How a module is loaded.
struct LoadOptions {
    // The largest module accepted, in bytes: a file or image larger than
    // this, or a packed image whose header declares a larger unpacked size,
    // is refused as too large before its buffer is allocated. The zeros that
    // samples declared longer than their data add are held to this many
    // bytes too, when it is below the loader's own bound of 64 MiB.
    size_t maxModuleBytes = kDefaultMaxModuleBytes;
};

} // namespace ombrel
