// SPDX-License-Identifier: MIT
#include "WavData.h"

#include <cstdio>
#include <cstring>

namespace ombrel::wintest {

namespace {

// The top byte is cast before the shift because 128 or more shifted by 24 does not fit a signed
// int.
uint32_t little32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t little16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

} // namespace

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    uint8_t buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    std::fclose(file);
    return true;
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // An empty vector skips fwrite, which returns 0 for a zero size. fclose stands first in the
    // return so that the file is closed even after a failed write.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
    return std::fclose(file) == 0 && ok;
}

bool readWavData(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    std::vector<uint8_t> file;
    if (!readFileBytes(path, file)) {
        error = "cannot read " + path;
        return false;
    }
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    bool formatSeen = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint8_t* chunk = file.data() + at;
        uint32_t length = little32(chunk + 4);
        size_t available = file.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16 && available >= 16) {
            uint32_t tag = little16(chunk + 8);
            uint32_t channels = little16(chunk + 10);
            uint32_t rate = little32(chunk + 12);
            uint32_t bits = little16(chunk + 22);
            if ((tag != 1 && tag != 0xFFFE) || channels != 2 || rate != 44100 || bits != 16) {
                error = path + " is not 16-bit stereo PCM at 44100 Hz";
                return false;
            }
            formatSeen = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatSeen) {
                error = path + ": data before the format";
                return false;
            }
            // A length beyond the end of the file is cut to the bytes present.
            size_t size = length <= available ? length : available;
            data.assign(chunk + 8, chunk + 8 + size);
            return true;
        }
        // Chunks are padded to an even length: a length of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + static_cast<size_t>(length) + (length & 1);
    }
    error = path + " has no data chunk";
    return false;
}

} // namespace ombrel::wintest
