// SPDX-License-Identifier: MIT
#include "loader/IceUnpacker.h"

#include <bit>
#include <cstring>
#include <new>

namespace ombrel {

namespace {

constexpr int64_t kIceHeaderSize = 12;

uint32_t readBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The largest output any stream of `streamBytes` bytes can describe: every
// match of up to 1033 bytes costs at least 21 bits, a literal byte 8.
int64_t largestOutputFor(int64_t streamBytes) {
    return streamBytes * 400 + 64;
}

// The bits of the stream read through a 64-bit buffer filled several bytes
// ahead. Within one code the bit bytes lie one below the other, so the
// buffer may run ahead of the bit reader; when a literal run takes bytes
// directly, the bytes loaded but not yet started go back to the stream.
class StreamBits {
public:
    StreamBits(const uint8_t* image, int64_t cursor, uint32_t firstBits, int firstCount)
        : image_(image), next_(cursor), buffer_(firstBits), count_(firstCount) {}

    // n bits (n <= 32), most significant first; false past the stream's start.
    inline bool get(int n, uint32_t& value) {
        if (n == 0) {
            value = 0;
            return true;
        }
        if (count_ < n) {
            refill();
            if (count_ < n) {
                return false;
            }
        }
        count_ -= n;
        value = static_cast<uint32_t>(buffer_ >> count_) & ((n == 32 ? 0u : (1u << n)) - 1u);
        return true;
    }

    // Leading 1 bits before a 0, at most `limit` (<= 4); the 0 is consumed.
    inline bool ones(int limit, uint32_t& result) {
        if (count_ < limit) {
            refill();
        }
        if (count_ >= limit) {
            const uint32_t window = static_cast<uint32_t>(buffer_ >> (count_ - limit)) & ((1u << limit) - 1u);
            const int leading = std::countl_one(window << (32 - limit));
            const int found = leading < limit ? leading : limit;
            count_ -= found < limit ? found + 1 : limit;
            result = static_cast<uint32_t>(found);
            return true;
        }
        uint32_t found = 0;
        uint32_t bit = 0;
        while (found < static_cast<uint32_t>(limit)) {
            if (!get(1, bit)) {
                return false;
            }
            if (bit == 0) {
                break;
            }
            ++found;
        }
        result = found;
        return true;
    }

    // Loads bytes until at least 32 bits are unread, where the stream has
    // them; true when they are there (then peek and skip may be used for
    // up to 32 bits without further checks).
    inline bool ensure32() {
        if (count_ < 32) {
            refill();
        }
        return count_ >= 32;
    }
    inline uint32_t peek(int n) const {
        return static_cast<uint32_t>(buffer_ >> (count_ - n)) & ((1u << n) - 1u);
    }
    inline void skip(int n) { count_ -= n; }

    // The input cursor as the byte-at-a-time reader has it: the byte of
    // the last bit read. Whole bytes still in the buffer are unread.
    int64_t cursor() const { return next_ + count_ / 8; }

    // A literal run of `count` bytes taken below the cursor; false when it
    // would reach into the header.
    inline bool takeBytes(int64_t count, const uint8_t*& bytes) {
        const int64_t at = cursor() - count;
        if (at < kIceHeaderSize) {
            return false;
        }
        bytes = image_ + at;
        // Keep the unread bits of the partly read byte, the highest of the
        // unread ones; the whole bytes below them go back, and the next bit
        // byte lies below the run.
        const int keep = count_ % 8;
        // A shift of 64 leaves no bit that counts: masked to 0, it keeps
        // the (then meaningless) buffer as it is.
        buffer_ >>= (count_ - keep) & 63;
        count_ = keep;
        next_ = at;
        return true;
    }

private:
    inline void refill() {
        if (count_ <= 56 && next_ - 8 >= kIceHeaderSize) {
            // Whole bytes that fit, from one load of the 8 bytes below
            // next_: the highest of them is taken first, so it goes on top.
            const int bytes = (64 - count_) / 8;
            uint64_t word;
            std::memcpy(&word, image_ + next_ - 8, 8);
            word = highestFirst(word);
            const int bits = bytes * 8;
            buffer_ = bits == 64 ? word : (buffer_ << bits) | (word >> (64 - bits));
            count_ += bits;
            next_ -= bytes;
            return;
        }
        while (count_ <= 56 && next_ > kIceHeaderSize) {
            buffer_ = (buffer_ << 8) | image_[--next_];
            count_ += 8;
        }
    }

    static inline uint64_t highestFirst(uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) {
            return word;
        } else {
            return __builtin_bswap64(word);
        }
    }

    const uint8_t* image_;
    int64_t next_;    // the next byte to load is image_[next_ - 1]
    uint64_t buffer_; // the low count_ bits are unread, highest first
    int count_;
};

// Literal run lengths of up to 14, decoded from the 8 bits after the flag:
// the length and the bits it used, or length 0 when the code goes on to
// the 8-bit step.
struct ShortCode {
    uint16_t value;
    uint8_t used;
};

constexpr ShortCode shortLiteral(uint32_t w) {
    if ((w & 0x80) == 0) return {1, 1};
    const uint32_t s1 = (w >> 5) & 3;
    if (s1 != 3) return {static_cast<uint16_t>(s1 + 2), 3};
    const uint32_t s2 = (w >> 3) & 3;
    if (s2 != 3) return {static_cast<uint16_t>(s2 + 5), 5};
    const uint32_t s3 = w & 7;
    if (s3 != 7) return {static_cast<uint16_t>(s3 + 8), 8};
    return {0, 8};
}

// Match length codes from 6 bits: n and the bits used, or used 4 for the
// 10-bit class (n to be read).
constexpr ShortCode shortMatch(uint32_t w) {
    if ((w & 0x20) == 0) return {0, 1};
    if ((w & 0x10) == 0) return {1, 2};
    if ((w & 0x08) == 0) return {static_cast<uint16_t>(2 + ((w >> 2) & 1)), 4};
    if ((w & 0x04) == 0) return {static_cast<uint16_t>(4 + (w & 3)), 6};
    return {0, 4};
}

template <typename F, size_t N>
struct CodeTable {
    constexpr CodeTable(F f) : entries{} {
        for (size_t i = 0; i < N; ++i) entries[i] = f(static_cast<uint32_t>(i));
    }
    ShortCode entries[N];
};

constexpr CodeTable<ShortCode (*)(uint32_t), 256> kLiteralCodes(shortLiteral);
constexpr CodeTable<ShortCode (*)(uint32_t), 64> kMatchCodes(shortMatch);

// The run length after the flag, with at least 31 bits unread.
inline uint32_t literalLengthFast(StreamBits& bits) {
    const ShortCode code = kLiteralCodes.entries[bits.peek(8)];
    bits.skip(code.used);
    if (code.value != 0) {
        return code.value;
    }
    const uint32_t v = bits.peek(8);
    bits.skip(8);
    if (v != 255) {
        return v + 15;
    }
    const uint32_t w = bits.peek(15);
    bits.skip(15);
    return w + 270;
}

// The match code, with at least 28 bits unread. Both distance forms are
// worked out from the bits ahead and the one that applies is selected, so
// the choice costs no jump.
inline void matchCodeFast(StreamBits& bits, uint32_t& n, uint32_t& distance) {
    const ShortCode code = kMatchCodes.entries[bits.peek(6)];
    bits.skip(code.used);
    n = code.value;
    if (code.used == 4 && n == 0) {
        n = bits.peek(10) + 8;
        bits.skip(10);
    }
    const uint32_t w = bits.peek(14);
    // n = 0: selector 0 -> 6 bits, 1 -> 9 bits + 64.
    const bool wide = (w & 0x2000) != 0;
    const uint32_t shortDistance = wide ? ((w >> 4) & 0x1FF) + 64 : (w >> 7) & 0x3F;
    const int shortUsed = wide ? 10 : 7;
    // n > 0: 0 -> 8 bits + 32, 10 -> 5 bits, 11 -> 12 bits + 288.
    struct Form {
        uint8_t shift;
        uint16_t mask;
        uint16_t base;
        uint8_t used;
    };
    static constexpr Form forms[4] = {{5, 0xFF, 32, 9}, {5, 0xFF, 32, 9}, {7, 0x1F, 0, 7}, {0, 0xFFF, 288, 14}};
    const Form& form = forms[w >> 12];
    const uint32_t raw = ((w >> form.shift) & form.mask) + form.base;
    const uint32_t longDistance = raw == 0 ? 0 : raw + n;
    distance = n == 0 ? shortDistance : longDistance;
    bits.skip(n == 0 ? shortUsed : form.used);
}

// Copies of up to 16 bytes as two 8-byte moves that end at `end`; the
// bytes written below the copy's start are written again later, as the
// output fills downwards.
inline void copy16Ending(uint8_t* destEnd, const uint8_t* sourceEnd) {
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, sourceEnd - 16, 8);
    std::memcpy(&high, sourceEnd - 8, 8);
    std::memcpy(destEnd - 16, &low, 8);
    std::memcpy(destEnd - 8, &high, 8);
}

inline bool literalLength(StreamBits& bits, uint32_t& length) {
    struct Step {
        int bits;
        uint32_t base;
    };
    static constexpr Step steps[6] = {{1, 1}, {2, 2}, {2, 5}, {3, 8}, {8, 15}, {15, 270}};
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (!bits.get(steps[i].bits, v)) {
            return false;
        }
        if (v != (1u << steps[i].bits) - 1u) {
            length = v + steps[i].base;
            return true;
        }
    }
    if (!bits.get(15, v)) {
        return false;
    }
    length = v + 270;
    return true;
}

inline bool matchCode(StreamBits& bits, uint32_t& n, uint32_t& distance) {
    static constexpr int lengthBits[5] = {0, 0, 1, 2, 10};
    static constexpr uint32_t lengthBase[5] = {0, 1, 2, 4, 8};
    uint32_t cls = 0;
    uint32_t v = 0;
    if (!bits.ones(4, cls) || !bits.get(lengthBits[cls], v)) {
        return false;
    }
    n = v + lengthBase[cls];
    if (n == 0) {
        uint32_t selector = 0;
        if (!bits.get(1, selector)) {
            return false;
        }
        if (!bits.get(selector != 0 ? 9 : 6, v)) {
            return false;
        }
        distance = selector != 0 ? v + 64 : v;
        return true;
    }
    static constexpr int distanceBits[3] = {8, 5, 12};
    static constexpr uint32_t distanceBase[3] = {32, 0, 288};
    if (!bits.ones(2, cls) || !bits.get(distanceBits[cls], v)) {
        return false;
    }
    const uint32_t raw = v + distanceBase[cls];
    distance = raw == 0 ? 0 : raw + n;
    return true;
}

// Fills output[0, unpackedLength) from the stream at image[12, packedLength)
// (12 < packedLength, within the image). False on a stream that would read
// outside it, has no end marker in its last byte, or copies from outside
// the output produced so far.
bool decodeStream(const uint8_t* image, int64_t packedLength, int64_t unpackedLength, uint8_t* output) {
    // The end marker is the lowest set bit of the last byte; the bits above
    // it are the first bits of the stream, from bit 7 down.
    const uint32_t last = image[packedLength - 1];
    if (last == 0) {
        return false;
    }
    const int marker = std::countr_zero(last);
    StreamBits bits(image, packedLength - 1, last >> (marker + 1), 7 - marker);

    int64_t out = unpackedLength; // the output cursor: bytes still to produce
    uint32_t v = 0;
    while (out > 0) {
        // Near the stream's start the codes are read with checks; elsewhere
        // from the buffer straight.
        const bool plenty = bits.ensure32();
        if (plenty) {
            v = bits.peek(1);
            bits.skip(1);
        } else if (!bits.get(1, v)) {
            return false;
        }
        if (v != 0) {
            uint32_t run = 0;
            if (plenty) {
                run = literalLengthFast(bits);
            } else if (!literalLength(bits, run)) {
                return false;
            }
            const int64_t count = run < out ? run : out;
            const uint8_t* bytes = nullptr;
            if (!bits.takeBytes(count, bytes)) {
                return false;
            }
            // Taken downwards and written downwards: the run keeps its order.
            if (count <= 16 && out >= 16 && bytes + count - 16 >= image) {
                copy16Ending(output + out, bytes + count);
            } else {
                std::memcpy(output + out - count, bytes, static_cast<size_t>(count));
            }
            out -= count;
            if (out == 0) {
                break;
            }
        }
        uint32_t n = 0;
        uint32_t distance = 0;
        if (bits.ensure32()) {
            matchCodeFast(bits, n, distance);
        } else if (!matchCode(bits, n, distance)) {
            return false;
        }
        const int64_t length = int64_t(n) + 2;
        const int64_t count = length < out ? length : out;
        // The first byte written (out - 1) copies from out + distance, the
        // highest source of the copy; it must have been produced already.
        if (out + distance >= unpackedLength) {
            return false;
        }
        uint8_t* destEnd = output + out;
        if (distance == 0) {
            // The byte produced last, repeated.
            const uint8_t byte = output[out];
            if (count <= 16 && out >= 16) {
                const uint64_t fill = 0x0101010101010101ull * byte;
                std::memcpy(destEnd - 16, &fill, 8);
                std::memcpy(destEnd - 8, &fill, 8);
            } else {
                std::memset(destEnd - count, byte, static_cast<size_t>(count));
            }
        } else if (distance + 1 >= count) {
            // No overlap within the copied bytes.
            // All loads come before the stores, and the bytes that count
            // come from at or above `out`: the window may overlap itself.
            if (count <= 16 && out >= 16) {
                copy16Ending(destEnd, destEnd + distance + 1);
            } else {
                std::memmove(destEnd - count, destEnd - count + distance + 1, static_cast<size_t>(count));
            }
        } else {
            uint8_t* dest = destEnd - count;
            const uint8_t* source = dest + distance + 1;
            for (int64_t k = count - 1; k >= 0; --k) {
                dest[k] = source[k];
            }
        }
        out -= count;
    }
    return true;
}

} // namespace

IceHeader judgeIceHeader(const uint8_t (&header)[kIceHeaderBytes]) {
    if (std::memcmp(header, "ICE!", 4) != 0) {
        return IceHeader::NotPacked;
    }
    const int32_t unpackedLength = static_cast<int32_t>(readBigEndian32(header + 8));
    if (unpackedLength <= 0) {
        return IceHeader::NotPacked;
    }
    const int64_t packedLength = readBigEndian32(header + 4);
    if (packedLength <= kIceHeaderSize || unpackedLength > largestOutputFor(packedLength - kIceHeaderSize)) {
        return IceHeader::Corrupt;
    }
    return IceHeader::Packed;
}

IceOutcome unpackIceImage(const uint8_t* image, size_t size, std::unique_ptr<uint8_t[]>& output,
                          size_t& outputSize, LoadFailure& failure, size_t maxOutputBytes) {
    output.reset();
    outputSize = 0;
    if (image == nullptr) {
        return IceOutcome::NotPacked;
    }
    // The header as the unpacker sees it, zeros past a short image.
    uint8_t header[kIceHeaderBytes] = {};
    std::memcpy(header, image, size < sizeof header ? size : sizeof header);
    const IceHeader verdict = judgeIceHeader(header);
    if (verdict == IceHeader::NotPacked) {
        return IceOutcome::NotPacked; // an "ICE!" left as it is is no module
    }
    const int32_t unpackedLength = static_cast<int32_t>(readBigEndian32(header + 8));
    const int64_t packedLength = readBigEndian32(header + 4);
    if (verdict == IceHeader::Corrupt || size < kIceHeaderBytes || packedLength > static_cast<int64_t>(size)) {
        failure = LoadFailure{LoadFailureKind::CorruptPackedStream, 0, 0};
        return IceOutcome::Failed;
    }
    // A header that could be true but declares more than the caller takes.
    if (static_cast<uint64_t>(unpackedLength) > maxOutputBytes) {
        failure = LoadFailure{LoadFailureKind::TooLarge, 0, 0};
        failure.limit = maxOutputBytes;
        return IceOutcome::Failed;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(unpackedLength) + 16]);
    if (!buffer) {
        failure = LoadFailure{LoadFailureKind::OutOfMemory, 0, 0};
        return IceOutcome::Failed;
    }
    std::memset(buffer.get() + unpackedLength, 0, 16);
    if (!decodeStream(image, packedLength, unpackedLength, buffer.get())) {
        failure = LoadFailure{LoadFailureKind::CorruptPackedStream, 0, 0};
        return IceOutcome::Failed;
    }
    output = std::move(buffer);
    outputSize = static_cast<size_t>(unpackedLength);
    return IceOutcome::Unpacked;
}

} // namespace ombrel
