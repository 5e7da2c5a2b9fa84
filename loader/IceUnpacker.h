#pragma once

// The Pack-Ice 2.4 unpacker.
//
// A packed image is "ICE!", the packed length P (header included), the
// unpacked length U, and a stream that is read from offset P - 1 down to
// offset 12 while the output is filled from its last byte down to its
// first: literal runs taken straight from the stream alternate with copies
// of output produced earlier. Every read stays inside the stream and every
// copy source inside the output produced so far; a stream that would leave
// them is refused as corrupt.

#include "loader/LoadFailure.h"
#include "loader/LoadOptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ombrel {

inline constexpr int64_t kIceHeaderSize = 12;
// iceUnpack results besides U.
inline constexpr int64_t kIceNotPacked = -1;
inline constexpr int64_t kIceCorrupt = -2;

// The bit reader: the current byte, a mask with at most one bit set, and
// the input cursor shared with the literal runs (the next byte taken is
// image[cursor - 1]). Bytes below offset 12 are never taken: asking for
// one sets `exhausted` and yields 0 bits.
struct IceBitReader {
    const uint8_t* image = nullptr;
    int64_t cursor = 0;
    uint32_t current = 0;
    uint32_t mask = 0;
    bool exhausted = false;
};

// Sets the reader up on the stream's last byte (offset P - 1), at its end
// marker. False when there is no such byte or it is 0 (no marker).
bool iceStartBits(IceBitReader& state, const uint8_t* image, int64_t packedLength);
// `count` bits, the first one most significant; 0 bits read nothing.
uint32_t getBits(int count, IceBitReader& state);

// True when the image begins with "ICE!" (it must have 4 readable bytes).
bool isIcePacked(const uint8_t* image);
// The big-endian values at offsets 4 (P) and 8 (U); 12 readable bytes.
uint32_t icePackedLength(const uint8_t* image);
uint32_t iceUnpackedLength(const uint8_t* image);

// Unpacks into output (U bytes). Returns U, kIceNotPacked (nothing
// written) when the image does not begin with "ICE!", or kIceCorrupt when
// the stream would read outside offsets 12 to P - 1, P exceeds imageSize,
// the last byte is 0, or a copy would read outside the output produced.
int64_t iceUnpack(const uint8_t* image, size_t imageSize, uint8_t* output);
// The same, reading the stream a bit at a time through getBits: the plain
// form of the decoder, which iceUnpack (reading several bits at once) must
// match result for result.
int64_t iceUnpackReference(const uint8_t* image, size_t imageSize, uint8_t* output);

// Given an image of `size` bytes followed by at least 16 readable bytes:
// a Pack-Ice image comes back unpacked (a new buffer of U bytes and 16
// zero bytes after them; size becomes U, *packed true), any other image
// comes back unchanged, also a Pack-Ice header with U of 0 or 2^31 and more.
// Null on a corrupt stream or when the output cannot be allocated, with
// the reason in `failure`.
enum class IceOutcome { NotPacked, Unpacked, Failed };

// The same for an image the caller keeps (no slack needed after it):
// NotPacked leaves `output` null, Unpacked fills it (U bytes and 16 zero
// bytes), Failed sets `failure`. A header that no stream of its size can
// fulfil is corrupt; one that could be but declares a U above
// maxOutputBytes fails as too large. Both before anything is allocated.
IceOutcome unpackIceImage(const uint8_t* image, size_t size, std::unique_ptr<uint8_t[]>& output,
                          size_t& outputSize, LoadFailure& failure,
                          size_t maxOutputBytes = kDefaultMaxModuleBytes);

std::unique_ptr<uint8_t[]> unpackIfIce(std::unique_ptr<uint8_t[]> image, size_t& size,
                                       LoadFailure& failure, bool* packed = nullptr,
                                       size_t maxOutputBytes = kDefaultMaxModuleBytes);

} // namespace ombrel
