// SPDX-License-Identifier: MIT
// Render and length-computation speed of the engine, as times faster than
// real time ("x_realtime": seconds of audio, or of song, per second of work).

#include "loader/DigitalTrackerModule.h"
#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"
#include "support/DtmBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using ombrel::DigitalTrackerModule;
using ombrel::Mixer;
using ombrel::test::CellSpec;
using ombrel::test::DtmBuilder;
using ombrel::test::InstrumentSpec;

constexpr int kRate = 44100;
constexpr int kBlockFrames = 576;

InstrumentSpec looping8(int length, int seed) {
    std::vector<int8_t> values(length);
    for (int i = 0; i < length; ++i) {
        values[i] = static_cast<int8_t>(((i * (7 + seed)) % 240) - 120);
    }
    InstrumentSpec spec = InstrumentSpec::from8(values);
    spec.loopLength = length;
    return spec;
}

InstrumentSpec looping16(int length) {
    std::vector<int16_t> values(length);
    for (int i = 0; i < length; ++i) {
        values[i] = static_cast<int16_t>(((i * 211) % 60000) - 30000);
    }
    InstrumentSpec spec = InstrumentSpec::from16(values);
    spec.loopLength = length; // values
    return spec;
}

// The effect of a busy cell: vibrato, tremolo, arpeggio, portamentos,
// retrigger and volume slides, spread over tracks and rows.
CellSpec effectFor(int row, int track) {
    switch ((row + track) % 8) {
    case 0:
        return {.effect = 4, .param = 0x46};
    case 1:
        return {.effect = 7, .param = 0x38};
    case 2:
        return {.effect = 0, .param = 0x37};
    case 3:
        return {.effect = 1, .param = 0x02};
    case 4:
        return {.effect = 2, .param = 0x02};
    case 5:
        return {.effect = 3, .param = 0x08};
    case 6:
        return {.effect = 0xE, .param = 0x93};
    default:
        return {.effect = 0xA, .param = (row & 8) ? 0x20 : 0x02};
    }
}

// `patterns` patterns of 64 rows, every track playing: a note every four
// rows, and with `effects` an effect on every row of every track.
std::unique_ptr<DigitalTrackerModule> busySong(int tracks, bool effects, int patterns = 1) {
    DtmBuilder b;
    b.setTracks(tracks).setSpeed(6).setTempo(125);
    b.addInstrument(looping8(6000, 0));
    b.addInstrument(looping8(3000, 3));
    b.addInstrument(looping16(5000));
    static const int kPeriods[] = {428, 381, 339, 320, 285, 254, 226, 214, 190, 170};
    for (int p = 0; p < patterns; ++p) {
        b.addPattern(64);
        for (int row = 0; row < 64; ++row) {
            for (int t = 0; t < tracks; ++t) {
                CellSpec cell = effects ? effectFor(row, t) : CellSpec{};
                if (row % 4 == t % 4) {
                    cell.period = kPeriods[(row + t + p) % 10];
                    cell.instrument = 1 + (t + row / 4) % 3;
                }
                b.setCell(p, row, t, cell);
            }
        }
    }
    const std::vector<uint8_t> image = b.build();
    ombrel::LoadFailure failure;
    auto module = ombrel::loadModuleImage(image.data(), image.size(), failure);
    if (!module) {
        throw std::runtime_error(ombrel::describeLoadFailure(failure));
    }
    return module;
}

void BM_Render(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    const bool effects = state.range(1) != 0;
    auto module = busySong(tracks, effects);
    auto mixer = std::make_unique<Mixer>(kRate, kBlockFrames);
    mixer->setModule(module.get());
    mixer->computeLength();
    mixer->start();
    std::vector<int16_t> block(2 * kBlockFrames);
    for (auto _ : state) {
        // The song repeats from its restart position once it has ended.
        mixer->render(block.data(), kBlockFrames * 4);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kBlockFrames) / kRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Render)
    ->ArgNames({"tracks", "effects"})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({32, 0})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_ComputeLength(benchmark::State& state) {
    // 128 positions of 64 rows at 120 ms a row: over 16 minutes of song.
    const int tracks = static_cast<int>(state.range(0));
    auto module = busySong(tracks, true, 128);
    auto mixer = std::make_unique<Mixer>(kRate, kBlockFrames);
    mixer->setModule(module.get());
    double length = 0.0;
    for (auto _ : state) {
        length = mixer->computeLength();
        benchmark::DoNotOptimize(length);
    }
    state.counters["song_s"] = length / 1000.0;
    state.counters["x_realtime"] =
        benchmark::Counter(length / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ComputeLength)->ArgName("tracks")->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace
