// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ombrel::cli {

class DeviceOutput;

// ombrel play FILE|FOLDER... and ombrel devices.
int playCommand(int argc, char** argv);
int devicesCommand(int argc, char** argv);

struct PlayOptions {
    std::vector<std::string> files; // folders already walked
    std::string device = "default";
    std::optional<double> startMs; // the first song's start
    std::optional<double> endMs;   // every song's end
    double fadeMs = 0.0;
    int volumePercent = 100;
    int repeats = 0;
};

// How a run shows itself: the display and keys on a terminal, a line per
// file, or nothing (a background job on a terminal).
enum class PlayView { Display, Lines, Quiet };

// Plays the files in turn through the device output (opened at the first
// song, closed at the end). Returns the exit status.
int playFiles(const PlayOptions& options, DeviceOutput& device, PlayView view);

} // namespace ombrel::cli
