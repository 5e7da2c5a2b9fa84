// SPDX-License-Identifier: MIT
#pragma once

// One song of `ombrel render`: the session from the start (or a start time)
// to the song's end (or an end time), through the format's writer into the
// output, which takes the target's name only once it is complete.

#include "cli/Commands.h"
#include "cli/render/RenderOptions.h"

#include <memory>
#include <string>

namespace ombrel::cli {

struct RenderJob {
    std::string input;
    std::string target; // "-": standard output
    // The track heard alone (0-based) in a stem; -1: the mix.
    int stem = -1;
    // The input read already (standard input, for a job of each stem);
    // null: read it.
    std::shared_ptr<const SongSource> source;
};

struct RenderResult {
    bool ok = false;
    bool interrupted = false; // by a signal: nothing to report
    std::string subject;      // what the reason is about (the input or the target)
    std::string reason;
    double renderedMs = 0.0;
};

class Renderer {
public:
    explicit Renderer(const RenderOptions& options) : options_(options) {}

    // Renders one job, with a progress bar on stderr when asked.
    RenderResult run(const RenderJob& job, bool progress) const;

private:
    struct Song;
    struct Output;
    bool targetAllowed(const RenderJob& job, RenderResult& result) const;
    bool openSongAtStart(const RenderJob& job, Song& song, RenderResult& result) const;
    bool openOutput(const RenderJob& job, const Song& song, Output& output, RenderResult& result) const;
    bool renderFrames(Song& song, Output& output, bool progress, RenderResult& result) const;
    bool complete(const RenderJob& job, Output& output, RenderResult& result) const;

    const RenderOptions& options_;
};

} // namespace ombrel::cli
