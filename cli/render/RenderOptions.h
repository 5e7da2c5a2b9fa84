// SPDX-License-Identifier: MIT
#pragma once

// What `ombrel render` is asked to do, read and checked from its arguments.

#include "cli/MixOptions.h"
#include "cli/SongOptions.h"
#include "cli/render/OutputFormats.h"
#include "session/EngineTiming.h"

#include <string>
#include <vector>

namespace ombrel::cli {

struct RenderOptions {
    std::vector<std::string> inputs;
    std::string output; // a file, a folder, or "-" for standard output
    bool toFolder = false; // one file per song goes into the output folder
    bool force = false;
    bool recursive = false;
    SongRange range;
    MixChoice mix;
    // One file per track, each the song with the other tracks muted, in
    // place of the mix.
    bool stems = false;
    int rate = kDefaultRate;
    SampleType sample = SampleType::Pcm16;
    int level = 5;
    bool tags = false;
    const OutputFormat* format = nullptr;
    unsigned jobs = 1;
};

// Reads the arguments (argv[0] is "render"). Returns -1 to go on, or the
// exit status (the help was asked for, or a usage error was reported).
int readRenderOptions(int argc, char** argv, RenderOptions& options);

} // namespace ombrel::cli
