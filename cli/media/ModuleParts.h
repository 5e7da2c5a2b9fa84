// SPDX-License-Identifier: MIT
#pragma once

// The media module's own parts, behind its C entry points (MediaApi.h).

#include "cli/platform/SoundDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::cli::media {

// Bytes out, as the module's FLAC writer needs them: the sink of the C
// entry points.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual uint64_t size() = 0;
    virtual bool append(const void* data, size_t size) = 0;
    virtual bool writeAt(uint64_t offset, const void* data, size_t size) = 0;
    virtual size_t readAt(uint64_t offset, void* data, size_t size) = 0;
};

class FlacWriter {
public:
    virtual ~FlacWriter() = default;
    virtual bool write(const int16_t* frames, size_t count, std::string& reason) = 0;
    virtual bool finish(std::string& reason) = 0;
};

struct FlacFormat {
    int rate = 44100;
    int bits = 16; // 16 or 24
    int level = 5; // 0..8
    std::string title;
    std::string comment;
};

std::unique_ptr<FlacWriter> openFlacWriter(ByteSink& sink, const FlacFormat& format, std::string& reason);
std::unique_ptr<SoundDevice> newAlsaDevice();
std::vector<SoundDevice::Entry> listAlsaDevices();
int terminfoNumber(const char* name, int fallback);

} // namespace ombrel::cli::media
