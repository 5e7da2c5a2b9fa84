// SPDX-License-Identifier: MIT
// Loading figures: a sample-heavy module loaded from memory (8-bit and
// 16-bit samples), and a packed image unpacked. Bytes per second count the
// image's bytes for loading and the unpacked bytes for unpacking.

#include "loader/IceUnpacker.h"
#include "loader/ModuleFile.h"
#include "support/DtmBuilder.h"
#include "support/IcePacker.h"
#include "support/ModCorpus.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <map>
#include <random>

namespace {

using ombrel::test::DtmBuilder;
using ombrel::test::InstrumentSpec;

// Sample-like bytes: a few mixed tones with a little noise.
std::vector<uint8_t> soundBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    const double a = 0.01 + (seed % 7) * 0.003;
    for (size_t i = 0; i < count; ++i) {
        const double v = 70.0 * std::sin(i * a) + 30.0 * std::sin(i * a * 2.7) + static_cast<int>(random() % 9) - 4;
        bytes[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(v)));
    }
    return bytes;
}

// A module of `instruments` samples of `sampleBytes` bytes each.
std::vector<uint8_t> sampleHeavyModule(int bits, int instruments, size_t sampleBytes) {
    DtmBuilder b;
    b.setName("sample heavy").setTracks(8);
    for (int i = 0; i < instruments; ++i) {
        InstrumentSpec spec;
        spec.bits = bits;
        spec.bytes = soundBytes(sampleBytes, static_cast<uint32_t>(i + 1));
        spec.loopStart = 1000;
        spec.loopLength = bits == 16 ? static_cast<int>(sampleBytes / 4) : static_cast<int>(sampleBytes / 2);
        b.addInstrument(spec);
    }
    for (int p = 0; p < 16; ++p) {
        b.addPattern(64);
    }
    return b.build();
}

const std::vector<uint8_t>& cachedModule(int bits) {
    static std::map<int, std::vector<uint8_t>> cache;
    auto it = cache.find(bits);
    if (it == cache.end()) {
        it = cache.emplace(bits, sampleHeavyModule(bits, 16, size_t(2) << 20)).first; // 32 MiB
    }
    return it->second;
}

void BM_LoadModuleImage(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const std::vector<uint8_t>& image = cachedModule(bits);
    for (auto _ : state) {
        ombrel::LoadFailure failure;
        auto module = ombrel::loadModuleImage(image.data(), image.size(), failure);
        if (!module) {
            state.SkipWithError("module refused");
            break;
        }
        benchmark::DoNotOptimize(module->instruments[0].data[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
    state.counters["image_MB"] = static_cast<double>(image.size()) / 1e6;
}
BENCHMARK(BM_LoadModuleImage)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same module packed; the figure counts unpacked bytes.
const std::vector<uint8_t>& packedModule() {
    static const std::vector<uint8_t> packed = ombrel::test::icePack(sampleHeavyModule(8, 8, size_t(2) << 20));
    return packed;
}

// The unpacker over a packed image, its output buffer allocated on each
// run (the allocator hands the same memory back after the first). Returns
// the unpacked size.
size_t decodeRepeatedly(benchmark::State& state, const std::vector<uint8_t>& packed) {
    size_t unpackedSize = 0;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out;
        ombrel::LoadFailure failure;
        if (ombrel::unpackIceImage(packed.data(), packed.size(), out, unpackedSize, failure) !=
            ombrel::IceOutcome::Unpacked) {
            state.SkipWithError("unpacking failed");
            break;
        }
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(unpackedSize));
    return unpackedSize;
}

void BM_IceUnpack(benchmark::State& state) {
    const std::vector<uint8_t>& packed = packedModule();
    const size_t unpackedSize = decodeRepeatedly(state, packed);
    state.counters["packed_MB"] = static_cast<double>(packed.size()) / 1e6;
    state.counters["unpacked_MB"] = static_cast<double>(unpackedSize) / 1e6;
}
BENCHMARK(BM_IceUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();

// Real module bytes: every ProTracker file of the shared corpus, end to end,
// packed as one image (their samples make up most of them).
void BM_UnpackCorpus(benchmark::State& state) {
    static const std::vector<uint8_t> packed = [] {
        std::vector<uint8_t> data;
        for (const char* name : {"bananasplit", "chill", "elysium", "king", "nemesis", "overture", "spacedeb",
                                 "stardstm", "sundance", "sundown", "supernova"}) {
            std::ifstream in(ombrel::test::modCorpusSong(name), std::ios::binary);
            data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return data.empty() ? std::vector<uint8_t>() : ombrel::test::icePack(data);
    }();
    if (packed.empty()) {
        state.SkipWithError(ombrel::test::noModCorpusReason().c_str());
        return;
    }
    const size_t unpackedSize = decodeRepeatedly(state, packed);
    state.counters["packed_MB"] = static_cast<double>(packed.size()) / 1e6;
    state.counters["unpacked_MB"] = static_cast<double>(unpackedSize) / 1e6;
}
BENCHMARK(BM_UnpackCorpus)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unpacking a highly repetitive image: matches dominate.
void BM_UnpackRepetitive(benchmark::State& state) {
    static const std::vector<uint8_t> packed = [] {
        std::vector<uint8_t> data(size_t(16) << 20);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>((i / 3) % 17 + ((i >> 12) & 7));
        }
        return ombrel::test::icePack(data);
    }();
    decodeRepeatedly(state, packed);
    state.counters["packed_MB"] = static_cast<double>(packed.size()) / 1e6;
}
BENCHMARK(BM_UnpackRepetitive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
