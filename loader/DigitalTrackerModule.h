// SPDX-License-Identifier: MIT
#pragma once

#include "loader/CellDecoding.h"
#include "loader/LoadFailure.h"
#include "loader/SoundtrackerModule.h"

#include <cstdint>
#include <optional>

namespace ombrel {

inline constexpr int kPatternSlots = 128;
inline constexpr int kMaxTracks = 32;
inline constexpr uint32_t kPatternFormatClassic = 0;
inline constexpr uint32_t kPatternFormat204 = 0x322E3034; // "2.04"

// Sample blocks may be enlarged with zeros to an instrument's declared
// length (a truncated file); all blocks of a module together hold at most
// this many bytes beyond the image's own size. More is refused as too
// large.
inline constexpr int64_t kMaxSampleZeroFill = int64_t(64) << 20;

// A Digital Tracker module: the song-wide settings of the "D.T.", "SV19" and
// "PATT" chunks on top of the common module data, and the chunk readers.
class DigitalTrackerModule : public SoundtrackerModule {
public:
    DigitalTrackerModule();

    int32_t instrumentCount() const final { return numInstruments; }
    ~DigitalTrackerModule() override;
    // The chunk walk over fileData / fileSize. On false, `failure` says why.
    bool load() override;

    // Chunk readers: the parser stands at the chunk's first data byte; n is
    // the chunk's declared data length. A reader that would read past the
    // end of the image returns false with ChunkPastEnd; a "DAPT" with cells
    // in an unknown format returns false with UnsupportedPatternFormat.
    bool readDTChunk(int64_t n);
    bool readSV19Chunk(int64_t n);
    bool readSQChunk(int64_t n);
    bool readPATTChunk(int64_t n);
    bool readINSTChunk(int64_t n);
    bool readDAITChunk(int64_t n);
    bool readDAPTChunk(int64_t n);
    // After the chunk walk: every pattern's movers and flows.
    void findPatternMovers();

    int32_t version = 0;
    int32_t trackPan[kMaxTracks];
    int32_t trackValues[kMaxTracks] = {};
    uint32_t patternFormat = kPatternFormatClassic;
    int32_t numInstruments = 0;
    bool panoramic = false;

    LoadFailure failure;
    // The zero bytes the sample blocks may add beyond the image's size
    // (at most kMaxSampleZeroFill; the loader lowers it to a smaller
    // module limit). Set before load().
    int64_t maxSampleZeroFill = kMaxSampleZeroFill;

private:
    // False (ChunkPastEnd) unless `count` bytes from the parser's position
    // lie inside the image.
    bool need(int64_t count);
    bool fail(LoadFailureKind kind);

    uint32_t chunkId_ = 0;   // the chunk being read, for failures
    int64_t chunkStart_ = 0;
    int64_t sampleBytes_ = 0; // bytes held by all sample blocks
    // The 2.04 cells' periods, worked out at the first 2.04 pattern of a
    // load and kept for its others.
    std::optional<Period204Table> periods204_;
};

} // namespace ombrel
