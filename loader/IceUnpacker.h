// SPDX-License-Identifier: MIT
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

enum class IceOutcome { NotPacked, Unpacked, Failed };

// The bytes of a packed image's header: "ICE!", the packed length P and the
// unpacked length U, both big-endian.
inline constexpr size_t kIceHeaderBytes = 12;

// What a header alone says, as unpackIceImage judges it before it reads the
// stream (the image's own size aside): NotPacked (not "ICE!", or a U of 0
// or 2^31 and more: such an image is left as it is), Packed, or Corrupt (no
// stream of P - 12 bytes can give U bytes).
enum class IceHeader { NotPacked, Packed, Corrupt };
IceHeader judgeIceHeader(const uint8_t (&header)[kIceHeaderBytes]);

// Unpacks an image the caller keeps (no slack needed after it). NotPacked:
// the image does not begin with "ICE!", or its header declares an unpacked
// length of 0 or 2^31 and more (such an image is left as it is); `output`
// stays null. Unpacked: `output` holds the U bytes and 16 zero bytes after
// them, `outputSize` is U. Failed: `failure` says why. A header that no
// stream of its size can fulfil is corrupt; one that could be but declares a
// U above maxOutputBytes fails as too large; both before anything is
// allocated. A stream that would read outside offsets 12 to P - 1, whose
// last byte is 0, or that copies from outside the output produced is
// corrupt.
IceOutcome unpackIceImage(const uint8_t* image, size_t size, std::unique_ptr<uint8_t[]>& output,
                          size_t& outputSize, LoadFailure& failure,
                          size_t maxOutputBytes = kDefaultMaxModuleBytes);

} // namespace ombrel
