// SPDX-License-Identifier: MIT
#pragma once

#include "cli/MixOptions.h"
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
    // Each song's tracks muted and soloed as it starts, and the separation
    // and gain of every song (the keys change them as it plays).
    MixChoice mix;
    int volumePercent = 100;
};

// How a run shows itself: the display and keys on a terminal, a line per
// file, or nothing (a background job on a terminal).
enum class PlayView { Display, Lines, Quiet };

// Plays the files in turn through the device output (opened at the first
// song, closed at the end). Returns the exit status.
int playFiles(const PlayOptions& options, DeviceOutput& device, PlayView view);

} // namespace ombrel::cli
