// SPDX-License-Identifier: MIT
#pragma once

// The PCM data of a WAV file (16-bit, 2 channels, 44100 Hz), header left out.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::wintest {

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes);
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// False, with the reason, when the file is missing or is not such a WAV.
bool readWavData(const std::string& path, std::vector<uint8_t>& data, std::string& error);

} // namespace ombrel::wintest
