// SPDX-License-Identifier: MIT
// wav_compare A.wav B.wav [--raw B]: compares the sample data of two WAV
// files (their "data" chunks, whatever other chunks or header sizes they
// have), or of a WAV file and a raw file. Exit 0 when equal, 1 when they
// differ (saying where), 2 when a file cannot be read.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool readFile(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// The data chunk of a RIFF WAVE image; false when there is none.
bool dataChunk(const std::vector<uint8_t>& wav, size_t& begin, size_t& size) {
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        const uint32_t length = le32(wav.data() + at + 4);
        if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            begin = at + 8;
            size = std::min<size_t>(length, wav.size() - begin);
            return true;
        }
        at += 8 + length + (length & 1);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const bool raw = argc == 4 && std::strcmp(argv[2], "--raw") == 0;
    if (argc != 3 && !raw) {
        std::fprintf(stderr, "usage: wav_compare A.wav B.wav | wav_compare A.wav --raw B\n");
        return 2;
    }
    const char* second = raw ? argv[3] : argv[2];
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    if (!readFile(argv[1], a) || !readFile(second, b)) {
        std::fprintf(stderr, "wav_compare: cannot read %s or %s\n", argv[1], second);
        return 2;
    }
    size_t aBegin = 0;
    size_t aSize = 0;
    size_t bBegin = 0;
    size_t bSize = b.size();
    if (!dataChunk(a, aBegin, aSize) || (!raw && !dataChunk(b, bBegin, bSize))) {
        std::fprintf(stderr, "wav_compare: no WAV data chunk in %s or %s\n", argv[1], second);
        return 2;
    }
    const size_t common = std::min(aSize, bSize);
    for (size_t i = 0; i < common; ++i) {
        if (a[aBegin + i] != b[bBegin + i]) {
            std::printf("differ at data byte %zu (frame %zu): %zu and %zu data bytes\n", i, i / 4, aSize, bSize);
            return 1;
        }
    }
    if (aSize != bSize) {
        std::printf("same for %zu data bytes, then one ends: %zu and %zu data bytes\n", common, aSize, bSize);
        return 1;
    }
    std::printf("same %zu data bytes\n", aSize);
    return 0;
}
