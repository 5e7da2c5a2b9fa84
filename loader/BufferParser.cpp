// SPDX-License-Identifier: MIT
#include "loader/BufferParser.h"

#include <cstring>

namespace ombrel {

void BufferParser::attach(const uint8_t* bytes, int64_t byteCount) {
    data = bytes;
    size = bytes != nullptr && byteCount > 0 ? byteCount : 0;
    position = 0;
    overrun = false;
}

int64_t BufferParser::remaining() const {
    if (position < 0 || position >= size) {
        return 0;
    }
    return size - position;
}

uint32_t BufferParser::readU8() {
    uint32_t value = 0;
    if (position >= 0 && position < size) {
        value = data[position];
    } else {
        overrun = true;
    }
    // Moves on even after a miss, so later reads miss too.
    ++position;
    return value;
}

uint32_t BufferParser::readU16() {
    if (remaining() >= 2) {
        const uint8_t* p = data + position;
        position += 2;
        return (uint32_t(p[0]) << 8) | p[1];
    }
    // A separate statement fixes the order of the two reads. With only 0x12 left the result is
    // 0x1200.
    const uint32_t high = readU8();
    return (high << 8) | readU8();
}

uint32_t BufferParser::readU32() {
    if (remaining() >= 4) {
        const uint8_t* p = data + position;
        position += 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    const uint32_t high = readU16();
    return (high << 16) | readU16();
}

void BufferParser::readText(int32_t count, char* dest) {
    if (count <= 0) {
        dest[0] = '\0';
        return;
    }
    const int64_t available = remaining();
    const int64_t copied = available < count ? available : count;
    if (copied > 0) {
        std::memcpy(dest, data + position, static_cast<size_t>(copied));
    }
    if (copied < count) {
        std::memset(dest + copied, 0, static_cast<size_t>(count - copied));
        overrun = true;
    }
    dest[count] = '\0';
    skip(count);
}

void BufferParser::skip(int64_t count) {
    const int64_t target = static_cast<int64_t>(position) + count;
    // An outside target is clamped to the nearer end of the buffer.
    if (target < 0 || target > size) {
        overrun = true;
        position = static_cast<int32_t>(target < 0 ? 0 : size);
        return;
    }
    position = static_cast<int32_t>(target);
}

} // namespace ombrel
