#pragma once

// Where a song stands at a given time, worked out from the module alone:
// the rows in the order they play, each with its start time, following the
// song's flow (speed and tempo, position jumps, pattern breaks, pattern
// loops and delays) to the song's end, as the sequencer does. The player's
// display uses it with the time the sound device is playing, so that it
// never has to look into the engine.
//
// It also records which tracks strike a note on each row and how loud, for
// a per-track activity meter. That is what the pattern asks for, not a
// measurement of each track's sound, which only the engine has.

#include "loader/DigitalTrackerModule.h"

#include <cstdint>
#include <vector>

namespace ombrel::cli {

class SongTimeline {
public:
    struct Row {
        double startMs = 0.0;
        double lengthMs = 0.0;
        int position = 0;
        int pattern = 0;
        int row = 0;
        int rows = 0; // rows of the pattern
    };

    // Rows beyond this many are not followed (a song whose end the
    // sequencer cannot detect).
    static constexpr size_t kMaxRows = 200000;

    SongTimeline() = default;
    explicit SongTimeline(const DigitalTrackerModule& module);

    const std::vector<Row>& rows() const { return rows_; }
    int trackCount() const { return trackCount_; }
    double lengthMs() const { return lengthMs_; }
    bool complete() const { return complete_; }

    // The row being heard at song time `ms`; null for an empty timeline.
    const Row* rowAt(double ms) const;
    // A track's note activity at `ms`, 0..1: the volume of its last note,
    // fading out over `fadeMs`.
    double trackActivity(int track, double ms, double fadeMs = 600.0) const;

private:
    size_t indexAt(double ms) const;

    std::vector<Row> rows_;
    // Per row, per track: the volume 1..64 of a note struck there, 0 for none.
    std::vector<uint8_t> strikes_;
    int trackCount_ = 0;
    double lengthMs_ = 0.0;
    bool complete_ = true;
};

} // namespace ombrel::cli
