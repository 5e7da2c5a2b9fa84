// SPDX-License-Identifier: MIT
#pragma once

// Small modules for the Wine tests, built with the DTM image builder and the
// Pack-Ice packer of the test support.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::wintest {

struct Fixture {
    std::string fileName;
    std::vector<uint8_t> bytes;
};

// A four-track classic tune of about four seconds with 8- and 16-bit samples.
inline constexpr const char* kShortFixture = "short.dtm";
inline constexpr const char* kShortTitle = "Wine short tune";
// The same, packed with Pack-Ice.
inline constexpr const char* kPackedFixture = "short-packed.dtm";
// 2.04 cells, panoramic, 4 tracks, 12 positions, 10 patterns.
inline constexpr const char* kInfoFixture = "info.dtm";
inline constexpr const char* kInfoTitle = "Wine info song";
// A file that is no module.
inline constexpr const char* kNotModuleFixture = "not-a-module.dtm";
// An empty file.
inline constexpr const char* kEmptyFixture = "empty.dtm";
// A module of 33 tracks, one more than the mixer has voices.
inline constexpr const char* kWideFixture = "wide.dtm";

std::vector<Fixture> buildFixtures();

} // namespace ombrel::wintest
