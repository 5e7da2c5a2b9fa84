// SPDX-License-Identifier: MIT
#pragma once

// What the tool asks of the system's files beyond reading modules (which
// the loader does): standard input, whether a stream is a terminal, the
// identity of two paths, and the outputs written beside their targets.
// One implementation sits on POSIX (posix/).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::cli::system {

// Reads standard input to its end, but never more than `limit` bytes:
// past it, false with `tooLarge`. False with the system's reason on a
// failed read.
bool readStandardInput(std::vector<uint8_t>& bytes, size_t limit, bool& tooLarge, std::string& reason);

enum class Stream { Input, Output, Error };
bool isTerminal(Stream stream);

// True when both paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

} // namespace ombrel::cli::system
