// SPDX-License-Identifier: MIT
#pragma once

// What the sub-commands of the ombrel tool share: messages, durations, and
// the walk over files and folders.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::cli {

// Exit statuses: 0 done, 1 a file could not be read, played or written,
// 2 a usage error; a signal that ends the tool gives 128 + its number.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A text safe to print on a terminal: control characters (C0, DEL and the
// C1 range) and bytes that are not UTF-8 become \xNN escapes (\n, \t, \r,
// \\ as such); everything else, UTF-8 included, is kept as given.
std::string escapeControls(const std::string& text);

// A module text (UTF-8 from its Latin-1 bytes) on one line: each control
// character (C0, DEL and the C1 range) becomes a space.
std::string oneLine(const std::string& text);

// "ombrel: SUBJECT: reason" on stderr; the subject (a file name) escaped.
void reportError(const std::string& subject, const std::string& reason);
// "m:ss.mmm" ("h:mm:ss.mmm" from an hour on).
std::string formatDuration(double ms);

// The files named on the command line, with folders walked (in name order;
// into sub-folders with `recursive`). Files named directly are always
// listed (reading them says why they cannot be played); in folders only
// regular files whose first bytes say they hold a module (the session's
// content probe: a DTM module or a Pack-Ice image) are taken, and what
// is not a regular file is skipped with a note.
struct InputList {
    std::vector<std::string> files;
    // Problems that make the run fail: an unreadable folder, a folder
    // without modules.
    std::vector<std::pair<std::string, std::string>> problems;
    // Things left out of a folder walk (not regular files).
    std::vector<std::pair<std::string, std::string>> skipped;
};
InputList collectInputs(const std::vector<std::string>& arguments, bool recursive);

// The last part of a path ("-" gives "-").
std::string baseName(const std::string& path);

} // namespace ombrel::cli
