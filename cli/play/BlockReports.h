// SPDX-License-Identifier: MIT
#pragma once

// What the session reported of each block handed to the output (where the
// song stood, its speed and tempo, what each track played and how loud),
// kept with the song time at which the block starts, so that the display
// shows the report of the block being heard rather than of the one just
// rendered (which is the output's buffer ahead).

#include "session/Session.h"

#include <array>
#include <cstddef>
#include <deque>

namespace ombrel::cli {

class BlockReports {
public:
    struct Report {
        double startMs = 0.0;
        Session::Position position;
        TimingNow timing;
        std::array<TrackNow, kMaxTracks> tracks{};
    };

    // More than the output's buffer holds at the highest rate.
    static constexpr size_t kMaxReports = 512;

    // What the session reports of the frames it handed out last, which
    // start at song time `startMs`.
    void add(double startMs, const Session& session);
    void clear() { reports_.clear(); }
    // The report of the block heard at song time `heardMs`: the last that
    // starts at or before it (the first while the output's clock, which
    // counts from a restart in whole milliseconds, lies just before it);
    // null when there is none.
    const Report* at(double heardMs) const;

private:
    std::deque<Report> reports_;
};

} // namespace ombrel::cli
