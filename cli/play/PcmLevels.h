// SPDX-License-Identifier: MIT
#pragma once

// The left and right levels of the mixed PCM that the plug-in hands to the
// visualisation hooks, kept for the last blocks with their timestamps, so
// that the display shows the level of the block being heard rather than of
// the one just decoded (which is half a second ahead).

#include <cstdint>
#include <mutex>
#include <vector>

namespace ombrel::cli {

class PcmLevels {
public:
    struct Level {
        int timestampMs = 0;
        double left = 0.0;  // peak 0..1
        double right = 0.0; // peak 0..1
    };

    PcmLevels();

    // A block of 16-bit frames from the visualisation hook. The plug-in
    // hands every block to two hooks; the second copy is ignored.
    void add(const void* pcm, int channels, int bits, int timestampMs, int frames = 576);
    void clear();
    // The level of the newest block whose timestamp is at or before `ms`.
    Level at(int ms) const;

private:
    mutable std::mutex mutex_;
    std::vector<Level> history_;
    size_t next_ = 0;
    size_t count_ = 0;
};

} // namespace ombrel::cli
