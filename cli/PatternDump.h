// SPDX-License-Identifier: MIT
#pragma once

// The song as written, for `ombrel info --patterns`: the order list and
// every pattern, rows numbered and tracks side by side in the tracker's
// notation (the session's), fitted to a width; and the same as JSON data.

#include "session/WrittenSong.h"

#include <nlohmann/json.hpp>
#include <string>

namespace ombrel::cli {

// The order list, then each pattern that has rows (in number order): its
// heading (rows, tracks, the positions that play it), a line of track
// numbers and a line per row. The tracks go side by side as far as
// `columns` allows; where they do not all fit, in groups of about the same
// size (at least one track, however narrow), each with all the rows under
// its own heading.
std::string patternDump(const WrittenSong& song, int columns);

// "written": {"order": the pattern at each position, "patterns": each
// pattern that has rows, {"pattern": N, "rows": [[cell, ...], ...]}}, a cell
// {"note": "C-4" or null, "period": 428 or null, "instrument": 1 or null,
// "volume": 64 or null (2.04 cells only), "effect": 0..15, "param": 0..255}.
void addPatternJson(const WrittenSong& song, nlohmann::ordered_json& entry);

// The width to fit text to: COLUMNS when it holds one, else standard
// output's terminal, else 80.
int outputWidth();

} // namespace ombrel::cli
