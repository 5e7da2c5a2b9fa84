#pragma once

#include "loader/LoadFailure.h"
#include "loader/SoundtrackerModule.h"

#include <cstdint>

namespace ombrel {

inline constexpr int kPatternSlots = 128;
inline constexpr int kMaxTracks = 32;
inline constexpr uint32_t kPatternFormatClassic = 0;
inline constexpr uint32_t kPatternFormat204 = 0x322E3034; // "2.04"

// A Digital Tracker module: the song-wide settings of the "D.T.", "SV19" and
// "PATT" chunks on top of the common module data, and the chunk readers.
class DigitalTrackerModule : public SoundtrackerModule {
public:
    DigitalTrackerModule();

    int32_t instrumentCount() const override;
    ~DigitalTrackerModule() override;
    // The chunk walk over fileData / fileSize. On false, `failure` says why.
    bool load() override;

    // Chunk readers: the parser stands at the chunk's first data byte; n is
    // the chunk's declared data length.
    bool readDTChunk(int64_t n);
    bool readSV19Chunk(int64_t n);
    bool readSQChunk(int64_t n);
    bool readPATTChunk(int64_t n);
    bool readINSTChunk(int64_t n);
    bool readDAITChunk(int64_t n);
    bool readDAPTChunk(int64_t n);

    int32_t version = 0;
    int32_t trackPan[kMaxTracks];
    int32_t trackValues[kMaxTracks] = {};
    uint32_t patternFormat = kPatternFormatClassic;
    int32_t numInstruments = 0;
    bool panoramic = false;

    LoadFailure failure;
};

} // namespace ombrel
