#include "loader/IceUnpacker.h"

#include <cstring>
#include <new>

namespace ombrel {

namespace {

uint32_t readBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One bit: the mask moves down; when it runs out, the next byte below the
// cursor becomes the current byte, read from bit 7.
inline uint32_t readBit(IceBitReader& s) {
    s.mask >>= 1;
    if (s.mask == 0) {
        if (s.cursor <= kIceHeaderSize) {
            s.exhausted = true;
            return 0;
        }
        s.current = s.image[--s.cursor];
        s.mask = 0x80;
    }
    return (s.current & s.mask) != 0 ? 1u : 0u;
}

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

// The largest output any stream of `streamBytes` bytes can describe: every
// match of up to 1033 bytes costs at least 21 bits, a literal byte 8.
int64_t largestOutputFor(int64_t streamBytes) {
    return streamBytes * 400 + 64;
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

bool isIcePacked(const uint8_t* image) {
    return image != nullptr && image[0] == 'I' && image[1] == 'C' && image[2] == 'E' &&
           image[3] == '!';
}

uint32_t icePackedLength(const uint8_t* image) {
    return readBigEndian32(image + 4);
}

uint32_t iceUnpackedLength(const uint8_t* image) {
    return readBigEndian32(image + 8);
}

int64_t iceUnpack(const uint8_t* image, size_t imageSize, uint8_t* output) {
    if (imageSize < 4 || !isIcePacked(image)) {
        return kIceNotPacked;
    }
    if (imageSize < static_cast<size_t>(kIceHeaderSize)) {
        return kIceCorrupt;
    }
    const int64_t packedLength = icePackedLength(image);
    const int64_t unpackedLength = iceUnpackedLength(image);
    if (packedLength > static_cast<int64_t>(imageSize)) {
        return kIceCorrupt;
    }
    IceBitReader bits;
    if (!iceStartBits(bits, image, packedLength)) {
        return kIceCorrupt;
    }

    int64_t out = unpackedLength; // the output cursor: bytes still to produce
    while (out > 0) {
        if (readBit(bits) != 0) {
            const int64_t run = literalRunLength(bits);
            if (bits.exhausted) {
                return kIceCorrupt;
            }
            const int64_t count = run < out ? run : out;
            if (bits.cursor - count < kIceHeaderSize) {
                return kIceCorrupt;
            }
            // Taken downwards and written downwards: the run keeps its order.
            bits.cursor -= count;
            out -= count;
            std::memcpy(output + out, image + bits.cursor, static_cast<size_t>(count));
            if (out == 0) {
                break;
            }
        }
        const uint32_t n = matchLengthCode(bits);
        const int64_t distance = matchDistance(n, bits);
        if (bits.exhausted) {
            return kIceCorrupt;
        }
        const int64_t length = n + 2;
        const int64_t count = length < out ? length : out;
        // The first byte written (out - 1) copies from out + distance, the
        // highest source of the copy; it must have been produced already.
        if (out + distance >= unpackedLength) {
            return kIceCorrupt;
        }
        uint8_t* dest = output + out - count;
        const uint8_t* source = dest + distance + 1;
        if (distance + 1 >= count) {
            std::memcpy(dest, source, static_cast<size_t>(count));
        } else if (distance == 0) {
            std::memset(dest, output[out], static_cast<size_t>(count));
        } else {
            for (int64_t k = count - 1; k >= 0; --k) {
                dest[k] = source[k];
            }
        }
        out -= count;
    }
    return unpackedLength;
}

std::unique_ptr<uint8_t[]> unpackIfIce(std::unique_ptr<uint8_t[]> image, size_t& size,
                                       LoadFailure& failure, bool* packed) {
    if (packed) {
        *packed = false;
    }
    if (!image || !isIcePacked(image.get())) {
        return image;
    }
    const int32_t unpackedLength = static_cast<int32_t>(iceUnpackedLength(image.get()));
    if (unpackedLength <= 0) {
        return image;
    }
    const int64_t packedLength = icePackedLength(image.get());
    if (size < static_cast<size_t>(kIceHeaderSize) || packedLength <= kIceHeaderSize ||
        packedLength > static_cast<int64_t>(size) ||
        unpackedLength > largestOutputFor(packedLength - kIceHeaderSize)) {
        failure = LoadFailure{LoadFailureKind::CorruptPackedStream, 0, 0};
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[static_cast<size_t>(unpackedLength) + 16]);
    if (!output) {
        failure = LoadFailure{LoadFailureKind::OutOfMemory, 0, 0};
        return nullptr;
    }
    std::memset(output.get() + unpackedLength, 0, 16);
    if (iceUnpack(image.get(), size, output.get()) != unpackedLength) {
        failure = LoadFailure{LoadFailureKind::CorruptPackedStream, 0, 0};
        return nullptr;
    }
    size = static_cast<size_t>(unpackedLength);
    if (packed) {
        *packed = true;
    }
    return output;
}

} // namespace ombrel
