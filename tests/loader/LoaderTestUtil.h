// SPDX-License-Identifier: MIT
#pragma once

#include "loader/ModuleFile.h"
#include "support/DtmBuilder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::test {

// Loads an image through the in-memory entry; `failure` gets the reason.
inline std::unique_ptr<DigitalTrackerModule> loadImage(const std::vector<uint8_t>& image,
                                                       LoadFailure* failure = nullptr,
                                                       bool* packed = nullptr) {
    LoadFailure local;
    auto module = loadModuleImage(image.data(), image.size(), failure ? *failure : local, packed);
    return module;
}

inline uint32_t idOf(const std::string& id) {
    return (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
           (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3]));
}

// The offset of the nth chunk with this id in a well-formed image; -1 if none.
inline int64_t chunkOffset(const std::vector<uint8_t>& image, const std::string& id, int nth = 0) {
    size_t at = 0;
    while (at + 8 <= image.size()) {
        const uint32_t length = (uint32_t(image[at + 4]) << 24) | (uint32_t(image[at + 5]) << 16) |
                                (uint32_t(image[at + 6]) << 8) | image[at + 7];
        if (std::string(image.begin() + at, image.begin() + at + 4) == id && nth-- == 0) {
            return static_cast<int64_t>(at);
        }
        at += 8 + static_cast<size_t>(length);
    }
    return -1;
}

// A builder that writes only the "D.T." chunk.
inline DtmBuilder headerOnly() {
    DtmBuilder b;
    for (const char* id : {"VERS", "SV19", "S.Q.", "PATT", "INST", "DAPT", "DAIT"}) {
        b.omitChunk(id);
    }
    return b;
}

inline std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace ombrel::test
