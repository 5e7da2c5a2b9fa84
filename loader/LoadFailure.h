// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace ombrel {

// Why a file or image was refused.
enum class LoadFailureKind {
    None,
    CannotRead,               // the file cannot be opened or read
    EmptyFile,                // the file has no bytes
    NotAModule,               // the (unpacked) image does not begin with "D.T."
    ZeroLengthChunk,          // a chunk declares length 0 (chunkId)
    ChunkPastEnd,             // a chunk runs past the end of the image (chunkId, offset)
    UnsupportedPatternFormat, // "DAPT" cells in a format that is neither classic nor 2.04
    CorruptPackedStream,      // a Pack-Ice stream that leaves its bounds
    OutOfMemory,
    NoSuchFile,               // nothing at the path
    IsAFolder,                // the path names a folder
    NoPermission,             // the system does not let the file be read
    NotARegularFile,          // a pipe, device or socket: never read (fileType)
    TooLarge,                 // the file, image or unpacked module exceeds the limit (limit)
};

// What a path names that is not a regular file.
enum class FileType : uint8_t { Other, Pipe, Socket, Device };

struct LoadFailure {
    LoadFailureKind kind = LoadFailureKind::None;
    uint32_t chunkId = 0; // the chunk's four characters, big-endian
    int64_t offset = 0;   // the chunk's offset in the image
    uint64_t limit = 0;   // TooLarge: the largest module accepted, in bytes (0: not told)
    FileType fileType = FileType::Other; // NotARegularFile: what the path names
};

// A one-line, human-readable reason ("chunk \"DAIT\" at offset 1234 runs past
// the end of the file").
std::string describeLoadFailure(const LoadFailure& failure);

} // namespace ombrel
