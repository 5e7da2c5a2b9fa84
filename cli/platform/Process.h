// SPDX-License-Identifier: MIT
#pragma once

// The tool's start, the same on every system: its arguments as UTF-8
// (Windows gives them in UTF-16, whatever the code page), and the
// standard streams as plain bytes (no line-end translation: `-o -` writes
// the sound data as it is, and texts end in '\n' everywhere), a console
// taking UTF-8.

#include <string>
#include <vector>

namespace ombrel::cli::system {

std::vector<std::string> startProcess(int argc, char** argv);

} // namespace ombrel::cli::system
