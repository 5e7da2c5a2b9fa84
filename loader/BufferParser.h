// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

// A cursor over a byte buffer with big-endian reads.
//
// The parser knows the size of its buffer: a read that would go past the
// end yields 0 for the missing bytes and sets `overrun`, which the chunk
// walk turns into a refusal. `position` is public; the chunk walk sets it
// directly to the start of each chunk.
class BufferParser {
public:
    BufferParser() = default;
    virtual ~BufferParser() = default;

    void attach(const uint8_t* bytes, int64_t byteCount);

    uint32_t readU8();
    uint32_t readU16();
    uint32_t readU32();
    // Copies count bytes verbatim to dest and writes a NUL after them; dest
    // needs count + 1 bytes. A count of 0 writes only the NUL.
    void readText(int32_t count, char* dest);
    void skip(int64_t count);

    // Bytes left from position to the end (0 when position is outside).
    int64_t remaining() const;

    const uint8_t* data = nullptr;
    int32_t position = 0;
    int64_t size = 0;
    bool overrun = false;
};

} // namespace ombrel
