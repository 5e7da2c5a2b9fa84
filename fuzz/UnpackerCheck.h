// SPDX-License-Identifier: MIT
#pragma once

// The loader's unpacker against the plain decoder of tests/reference: the
// same outcome for every stream and, on success, the same bytes. A
// difference aborts (a finding), after saying where the bytes part.

#include "loader/IceUnpacker.h"
#include "loader/LoadFailure.h"
#include "reference/IceUnpackReference.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ombrel::fuzz {

// Streams are unpacked twice more to be compared; beyond this unpacked size
// the comparison is left out (under the sanitizers it costs milliseconds a
// run).
inline constexpr uint32_t kLargestComparedUnpacking = uint32_t(32) << 10;

inline void compareUnpackers(const uint8_t* image, size_t size) {
    if (size < 12 || std::memcmp(image, "ICE!", 4) != 0) {
        return;
    }
    const uint32_t declared = uint32_t(image[8]) << 24 | uint32_t(image[9]) << 16 | uint32_t(image[10]) << 8 |
                              image[11];
    if (declared > kLargestComparedUnpacking) {
        return;
    }
    std::unique_ptr<uint8_t[]> fast;
    size_t fastSize = 0;
    LoadFailure failure;
    const IceOutcome fastOutcome = unpackIceImage(image, size, fast, fastSize, failure);
    std::vector<uint8_t> plain;
    const IceOutcome plainOutcome = iceUnpackReference(image, size, plain);
    if (fastOutcome != plainOutcome) {
        std::fprintf(stderr, "unpackers differ: outcome %d, the plain decoder's %d\n", static_cast<int>(fastOutcome),
                     static_cast<int>(plainOutcome));
        std::abort();
    }
    if (fastOutcome != IceOutcome::Unpacked) {
        return;
    }
    for (size_t i = 0; i < fastSize || i < plain.size(); ++i) {
        if (i >= fastSize || i >= plain.size() || fast[i] != plain[i]) {
            std::fprintf(stderr, "unpackers differ from byte %zu on (%zu and %zu bytes unpacked)\n", i, fastSize,
                         plain.size());
            std::abort();
        }
    }
}

} // namespace ombrel::fuzz
