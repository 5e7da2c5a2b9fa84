// SPDX-License-Identifier: MIT
#pragma once

#include "cli/SongOptions.h"

#include <string>
#include <vector>

namespace ombrel::cli {

class DeviceOutput;

struct PlayOptions {
    std::vector<std::string> files; // folders already walked
    std::string device = "default";
    // The start is the first song's; the end, fade and repeats every song's.
    SongRange range;
    int volumePercent = 100;
};

// How a run shows itself: the display and keys on a terminal, a line per
// file, or nothing (a background job on a terminal).
enum class PlayView { Display, Lines, Quiet };

// Plays the files in turn through the device output (opened at the first
// song, closed at the end). Returns the exit status.
int playFiles(const PlayOptions& options, DeviceOutput& device, PlayView view);

} // namespace ombrel::cli
