// SPDX-License-Identifier: MIT
#pragma once

// The plug-in path of a render: the record hosted as the media player
// hosts it, with an output that always has room and plays instantly,
// keeping every byte the decode thread writes from Play to the end-of-file
// message. With a start time it takes nothing until the decode thread
// performs the seek (its Flush), so that no block is mixed before it.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::test {

struct RecordRender {
    bool played = false;
    std::vector<uint8_t> bytes; // interleaved 16-bit stereo at 44100 Hz
};

RecordRender renderThroughRecord(const std::string& path, int startMs = -1);

} // namespace ombrel::test
