// SPDX-License-Identifier: MIT
#pragma once

// Converts a four-channel ProTracker module ("M.K." and friends: 31
// instruments, 64-row patterns, four-byte cells) into a DTM image with
// classic cells, which store the very same four bytes. Test code only: it
// turns real songs into realistic inputs for the engine.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::test {

// An empty vector when the bytes are not a four-channel 31-instrument module.
std::vector<uint8_t> modToDtm(const std::vector<uint8_t>& mod);

// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);

} // namespace ombrel::test
