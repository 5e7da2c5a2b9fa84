// SPDX-License-Identifier: MIT
#pragma once

// Reading a command's arguments (with CLI11) and saying what is wrong with
// them in the tool's own words: the command, the problem, a "did you mean"
// for a mistyped option, the command's usage and where its help is.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ombrel::cli {

// Parses the arguments (argv[0] is the command's name). False with the
// message: an unknown option (with the closest known one), an option
// without its value.
bool parseArguments(CLI::App& app, int argc, char** argv, std::string& message);

// "ombrel: COMMAND: MESSAGE", the command's usage lines and "See 'ombrel
// help COMMAND'." on stderr; an empty command stands for the tool itself.
// Returns the usage status, 2.
int usageError(const std::string& command, const std::string& message);

// The name among `names` that `given` is most likely a typo of (a letter
// or two off, or the start of exactly one), or empty.
std::string closestName(const std::string& given, const std::vector<std::string>& names);

// A whole number from `low` to `high` written in decimal digits (a sign
// for negative ones), or false.
bool parseWholeNumber(const std::string& text, long low, long high, long& value);

} // namespace ombrel::cli
