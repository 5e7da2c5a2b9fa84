// SPDX-License-Identifier: MIT
#include "cli/platform/Process.h"

namespace ombrel::cli::system {

std::vector<std::string> startProcess(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

} // namespace ombrel::cli::system
