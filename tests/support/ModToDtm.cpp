// SPDX-License-Identifier: MIT
#include "support/ModToDtm.h"

#include "support/DtmBuilder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ombrel::test {

namespace {

constexpr size_t kInstruments = 31;
// Title, instrument headers, song length with its neighbour byte, order table and tag. The sums
// give the offsets used below: length at 950, order at 952, tag at 1080.
constexpr size_t kHeaderBytes = 20 + kInstruments * 30 + 2 + 128 + 4; // 1084
constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr size_t kPatternBytes = kRows * kChannels * 4;

// Big-endian. Sample lengths and loop points count 16-bit words, so the callers double the result.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) {
    return (static_cast<uint32_t>(b[at]) << 8) | b[at + 1];
}

} // namespace

std::vector<uint8_t> modToDtm(const std::vector<uint8_t>& mod) {
    if (mod.size() < kHeaderBytes) {
        return {};
    }
    const std::string tag(mod.begin() + 1080, mod.begin() + 1084);
    if (tag != "M.K." && tag != "M!K!" && tag != "4CHN" && tag != "FLT4") {
        return {};
    }

    DtmBuilder b;
    b.setName(std::string(reinterpret_cast<const char*>(mod.data()),
                          strnlen(reinterpret_cast<const char*>(mod.data()), 20)));
    b.setTracks(kChannels).setSpeed(6).setTempo(125);

    const size_t songLength = std::clamp<size_t>(mod[950], 1, 128);
    std::vector<int> order(mod.begin() + 952, mod.begin() + 952 + songLength);
    // The whole table is scanned, not just the song's part, because a pattern named only past the
    // song's end still takes room before the samples. A highest number of 5 means 6 patterns and
    // samples from 1084 + 6 * 1024 = 7228.
    const int patternCount = 1 + *std::max_element(mod.begin() + 952, mod.begin() + 952 + 128);
    const size_t sampleStart = kHeaderBytes + static_cast<size_t>(patternCount) * kPatternBytes;
    if (mod.size() < sampleStart) {
        return {};
    }

    size_t sampleAt = sampleStart;
    for (size_t i = 0; i < kInstruments; ++i) {
        const size_t h = 20 + i * 30;
        const size_t length = 2 * static_cast<size_t>(u16(mod, h + 22));
        // A file cut short yields a shorter sample: 1000 bytes declared with 300 left gives 300.
        const size_t available = sampleAt < mod.size() ? std::min(length, mod.size() - sampleAt) : 0;
        InstrumentSpec spec;
        spec.name.assign(reinterpret_cast<const char*>(mod.data() + h),
                         strnlen(reinterpret_cast<const char*>(mod.data() + h), 22));
        spec.bits = 8;
        spec.finetune = mod[h + 24] & 15;
        spec.volume = std::min<int>(mod[h + 25], 64);
        const int repeatStart = 2 * static_cast<int>(u16(mod, h + 26));
        const int repeatLength = 2 * static_cast<int>(u16(mod, h + 28));
        // A repeat of one word (2 bytes) is the format's way of saying "no loop".
        if (repeatLength > 2) {
            spec.loopStart = repeatStart;
            spec.loopLength = repeatLength;
        }
        spec.bytes.assign(mod.begin() + static_cast<std::ptrdiff_t>(sampleAt),
                          mod.begin() + static_cast<std::ptrdiff_t>(sampleAt + available));
        if (spec.bytes.empty()) {
            spec.writeData = false;
        }
        b.addInstrument(spec);
        sampleAt += length;
    }

    for (int p = 0; p < patternCount; ++p) {
        b.addPattern(kRows);
        const size_t base = kHeaderBytes + static_cast<size_t>(p) * kPatternBytes;
        for (int row = 0; row < kRows; ++row) {
            for (int channel = 0; channel < kChannels; ++channel) {
                const uint8_t* c = mod.data() + base + (static_cast<size_t>(row) * kChannels + channel) * 4;
                CellSpec cell;
                cell.period = ((c[0] & 0x0F) << 8) | c[1];
                // The instrument number is split over two bytes: 0x10 and 0x2C give instrument
                // 0x12 and effect 0xC.
                cell.instrument = (c[0] & 0xF0) | (c[2] >> 4);
                cell.effect = c[2] & 0x0F;
                cell.param = c[3];
                b.setCell(p, row, channel, cell);
            }
        }
    }
    b.setOrder(order, 0);
    return b.build();
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace ombrel::test
