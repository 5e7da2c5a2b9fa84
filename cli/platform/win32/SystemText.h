// SPDX-License-Identifier: MIT
#pragma once

// The system's own words for a Windows error code, as one line of UTF-8
// ("The system cannot find the path specified"), for the tool's reasons.

#include <cstdint>
#include <string>

namespace ombrel::cli::system {

std::string systemMessage(uint32_t code);

} // namespace ombrel::cli::system
