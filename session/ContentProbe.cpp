// SPDX-License-Identifier: MIT
#include "session/ContentProbe.h"

#include "loader/IceUnpacker.h"

#include <cstring>

namespace ombrel {

static_assert(kProbeBytes == kIceHeaderBytes, "the Pack-Ice header decides a packed image");

Content probeContent(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < kProbeBytes) {
        return Content::None;
    }
    if (std::memcmp(bytes, "D.T.", 4) == 0) {
        // The loader refuses any chunk of length 0, the first one too.
        const bool lengthGiven = (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
        return lengthGiven ? Content::Module : Content::None;
    }
    uint8_t header[kIceHeaderBytes];
    std::memcpy(header, bytes, sizeof header);
    return judgeIceHeader(header) == IceHeader::Packed ? Content::Packed : Content::None;
}

} // namespace ombrel
