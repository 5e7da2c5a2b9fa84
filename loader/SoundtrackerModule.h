// SPDX-License-Identifier: MIT
#pragma once

#include "loader/BufferParser.h"
#include "loader/Instrument.h"
#include "loader/Pattern.h"

#include <cstdint>
#include <memory>

namespace ombrel {

// Everything of a loaded song that is not specific to the DTM format.
class SoundtrackerModule {
public:
    SoundtrackerModule() = default;
    SoundtrackerModule(const SoundtrackerModule&) = delete;
    SoundtrackerModule& operator=(const SoundtrackerModule&) = delete;

    virtual int32_t instrumentCount() const = 0;
    virtual ~SoundtrackerModule() = default;
    virtual bool load() = 0;

    char name[256] = {};
    std::unique_ptr<Instrument[]> instruments; // instrumentCount() records
    int32_t positionCount = 0;
    int32_t restartPosition = 0;
    std::unique_ptr<int32_t[]> orderList; // positionCount pattern numbers 0..255
    int32_t patternCount = 0;
    int32_t trackCount = 0;
    std::unique_ptr<Pattern[]> patterns; // exactly 128 slots, or null
    // The patterns' movers and flows (Pattern::movers and flows), one slot's
    // rows after another.
    std::unique_ptr<uint32_t[]> moverRows;
    std::unique_ptr<RowFlow[]> rowFlows;
    bool loaded = false;
    int32_t speed = 6;
    int32_t tempo = 125;
    const uint8_t* fileData = nullptr; // only while load() runs
    int32_t fileSize = 0;
    BufferParser parser;
};

} // namespace ombrel
