// SPDX-License-Identifier: MIT
#include "loader/LoadFailure.h"

#include <cstdio>

namespace ombrel {

namespace {

// The chunk id as text, with anything unprintable as \xNN.
std::string chunkName(uint32_t id) {
    std::string text;
    // Highest byte first, so 0x44414954 reads "DAIT".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (id >> shift) & 0xFF;
        // Quotes and backslashes are escaped too, since the name is placed between quotes and a
        // raw backslash would look like an escape.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

// A byte count as people read it: whole MiB or KiB when it is one.
std::string byteCount(uint64_t bytes) {
    constexpr uint64_t kKiB = 1024;
    constexpr uint64_t kMiB = 1024 * kKiB;
    // MiB is tried before KiB, or 64 MiB would read "65536 KiB". Only exact multiples are
    // shortened, so nothing is rounded: 1572864 gives "1536 KiB", 1500 gives "1500 bytes".
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    if (bytes >= kKiB && bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

} // namespace

std::string describeLoadFailure(const LoadFailure& failure) {
    const std::string chunk = "chunk \"" + chunkName(failure.chunkId) + "\" at offset " +
                              std::to_string(failure.offset);
    switch (failure.kind) {
    case LoadFailureKind::None: return "no failure";
    case LoadFailureKind::CannotRead: return "cannot read the file";
    case LoadFailureKind::EmptyFile: return "the file is empty";
    case LoadFailureKind::NotAModule: return "not a DTM module";
    case LoadFailureKind::ZeroLengthChunk: return chunk + " has length 0";
    case LoadFailureKind::ChunkPastEnd: return chunk + " runs past the end of the file";
    case LoadFailureKind::UnsupportedPatternFormat:
        return chunk + " holds cells in an unsupported pattern format";
    case LoadFailureKind::CorruptPackedStream: return "corrupt Pack-Ice stream";
    case LoadFailureKind::OutOfMemory: return "out of memory";
    case LoadFailureKind::NoSuchFile: return "no such file";
    case LoadFailureKind::IsAFolder: return "is a folder";
    case LoadFailureKind::NoPermission: return "permission denied";
    case LoadFailureKind::NotARegularFile:
        switch (failure.fileType) {
        case FileType::Pipe: return "not a regular file (a pipe)";
        case FileType::Socket: return "not a regular file (a socket)";
        case FileType::Device: return "not a regular file (a device)";
        case FileType::Other: break;
        }
        return "not a regular file";
    case LoadFailureKind::TooLarge:
        return failure.limit == 0 ? "the module is too large"
                                  : "the module is too large (over " + byteCount(failure.limit) + ")";
    }
    return "unknown failure";
}

} // namespace ombrel
