// SPDX-License-Identifier: MIT
#include "reference/IceUnpackReference.h"

#include <cstring>
#include <utility>

namespace ombrel {

namespace {

uint32_t readBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Takes the next byte below the cursor as the current byte, to be read
// from bit 7; false (and `exhausted`) below the stream's start.
inline bool takeBitByte(IceBitReader& s) {
    if (s.cursor <= kIceHeaderSize) {
        s.exhausted = true;
        s.current = 0;
        s.mask = 0;
        return false;
    }
    s.current = s.image[--s.cursor];
    s.mask = 0x80;
    return true;
}

// One bit: the mask moves down; when it runs out, the next byte below the
// cursor becomes the current byte, read from bit 7.
inline uint32_t readBit(IceBitReader& s) {
    s.mask >>= 1;
    if (s.mask == 0) {
        if (!takeBitByte(s)) {
            return 0;
        }
    }
    return (s.current & s.mask) != 0 ? 1u : 0u;
}

// `count` bits, the first one most significant: result * 2 + bit, count
// times.
inline uint32_t readBits(int count, IceBitReader& s) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 1) | readBit(s);
    }
    return value;
}

// Leading 1 bits before a 0, counting at most `limit` (the ending 0 is
// consumed; after `limit` ones nothing more is read).
inline int countOnes(int limit, IceBitReader& s) {
    int ones = 0;
    while (ones < limit && readBit(s) != 0) {
        ++ones;
    }
    return ones;
}

inline uint32_t literalRunLength(IceBitReader& s) {
    struct Step {
        int bits;
        uint32_t base;
    };
    static constexpr Step steps[6] = {{1, 1}, {2, 2}, {2, 5}, {3, 8}, {8, 15}, {15, 270}};
    for (int i = 0; i < 5; ++i) {
        const uint32_t allOnes = (1u << steps[i].bits) - 1;
        const uint32_t v = readBits(steps[i].bits, s);
        if (v != allOnes) {
            return v + steps[i].base;
        }
    }
    return readBits(15, s) + 270;
}

// The match length code: n, the copy being n + 2 bytes.
inline uint32_t matchLengthCode(IceBitReader& s) {
    switch (countOnes(4, s)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return readBits(1, s) + 2;
    case 3: return readBits(2, s) + 4;
    default: return readBits(10, s) + 8;
    }
}

inline uint32_t matchDistance(uint32_t n, IceBitReader& s) {
    if (n == 0) {
        return readBit(s) != 0 ? readBits(9, s) + 64 : readBits(6, s);
    }
    uint32_t raw = 0;
    switch (countOnes(2, s)) {
    case 0: raw = readBits(8, s) + 32; break;
    case 1: raw = readBits(5, s); break;
    default: raw = readBits(12, s) + 288; break;
    }
    return raw == 0 ? 0 : raw + n;
}

} // namespace

bool iceStartBits(IceBitReader& state, const uint8_t* image, int64_t packedLength) {
    state = IceBitReader{};
    state.image = image;
    state.cursor = packedLength;
    if (packedLength <= kIceHeaderSize) {
        state.exhausted = true;
        return false;
    }
    const uint32_t first = image[--state.cursor];
    if (first == 0) {
        state.exhausted = true;
        return false;
    }
    // The marker is the lowest set bit; the bits above it come first, from
    // bit 7 down. Shifting them to the bottom lets the mask run out right
    // after the last of them.
    int marker = 0;
    while (((first >> marker) & 1u) == 0) {
        ++marker;
    }
    state.current = first >> (marker + 1);
    state.mask = 1u << (7 - marker);
    return true;
}

uint32_t getBits(int count, IceBitReader& state) {
    return readBits(count, state);
}

IceOutcome iceUnpackReference(const uint8_t* image, size_t size, std::vector<uint8_t>& output) {
    output.clear();
    uint8_t header[kIceHeaderSize] = {};
    std::memcpy(header, image, size < sizeof header ? size : sizeof header);
    if (std::memcmp(header, "ICE!", 4) != 0) {
        return IceOutcome::NotPacked;
    }
    const int32_t declared = static_cast<int32_t>(readBigEndian32(header + 8));
    if (declared <= 0) {
        return IceOutcome::NotPacked;
    }
    const int64_t packedLength = readBigEndian32(header + 4);
    IceBitReader bits;
    if (size < static_cast<size_t>(kIceHeaderSize) || packedLength > static_cast<int64_t>(size) ||
        !iceStartBits(bits, image, packedLength)) {
        return IceOutcome::Failed;
    }
    const int64_t unpackedLength = declared;
    std::vector<uint8_t> produced(static_cast<size_t>(unpackedLength));
    uint8_t* const out = produced.data();

    int64_t at = unpackedLength; // the output cursor: bytes still to produce
    while (at > 0) {
        if (readBit(bits) != 0) {
            const int64_t run = literalRunLength(bits);
            if (bits.exhausted) {
                return IceOutcome::Failed;
            }
            const int64_t count = run < at ? run : at;
            if (bits.cursor - count < kIceHeaderSize) {
                return IceOutcome::Failed;
            }
            // Taken downwards and written downwards: the run keeps its order.
            bits.cursor -= count;
            at -= count;
            std::memcpy(out + at, image + bits.cursor, static_cast<size_t>(count));
            if (at == 0) {
                break;
            }
        }
        const uint32_t n = matchLengthCode(bits);
        const int64_t distance = matchDistance(n, bits);
        if (bits.exhausted) {
            return IceOutcome::Failed;
        }
        const int64_t length = n + 2;
        const int64_t count = length < at ? length : at;
        // The first byte written (at - 1) copies from at + distance, the
        // highest source of the copy; it must have been produced already.
        if (at + distance >= unpackedLength) {
            return IceOutcome::Failed;
        }
        uint8_t* dest = out + at - count;
        const uint8_t* source = dest + distance + 1;
        if (distance + 1 >= count) {
            std::memcpy(dest, source, static_cast<size_t>(count));
        } else if (distance == 0) {
            std::memset(dest, out[at], static_cast<size_t>(count));
        } else {
            for (int64_t k = count - 1; k >= 0; --k) {
                dest[k] = source[k];
            }
        }
        at -= count;
    }
    output = std::move(produced);
    return IceOutcome::Unpacked;
}


} // namespace ombrel
