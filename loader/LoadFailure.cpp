#include "loader/LoadFailure.h"

#include <cstdio>

namespace ombrel {

namespace {

// The chunk id as text, with anything unprintable as \xNN.
std::string chunkName(uint32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (id >> shift) & 0xFF;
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
    }
    return "unknown failure";
}

} // namespace ombrel
