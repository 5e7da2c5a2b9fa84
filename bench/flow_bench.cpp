// SPDX-License-Identifier: MIT
// The cost of working out where hostile flows end: the length of a song
// that runs to the 24-hour cut and of songs whose flow first repeats far
// into a stretch, and seeks far into a song that repeats for ever.

#include "loader/ModuleFile.h"
#include "session/Session.h"
#include "support/FlowSongs.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ombrel::Mixer;

std::unique_ptr<ombrel::DigitalTrackerModule> load(const std::vector<uint8_t>& image) {
    ombrel::LoadFailure failure;
    auto module = ombrel::loadModuleImage(image.data(), image.size(), failure);
    if (!module) {
        throw std::runtime_error(ombrel::describeLoadFailure(failure));
    }
    return module;
}

void lengthOf(benchmark::State& state, const std::vector<uint8_t>& image) {
    auto module = load(image);
    auto mixer = std::make_unique<Mixer>(44100, 576);
    mixer->setModule(module.get());
    double length = 0.0;
    for (auto _ : state) {
        length = mixer->computeLength();
        benchmark::DoNotOptimize(length);
    }
    state.counters["song_s"] = length / 1000.0;
}

void BM_LengthOfADayLongSong(benchmark::State& state) {
    lengthOf(state, ombrel::test::dayLongSong(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LengthOfADayLongSong)->ArgName("tracks")->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_LengthOfALongFlow(benchmark::State& state) {
    lengthOf(state, ombrel::test::longFlowSong(state.range(0), state.range(1) != 0).image);
}
BENCHMARK(BM_LengthOfALongFlow)
    ->ArgNames({"row_starts", "lead"})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

// The costliest shapes of flow there are (see CostlyFlow), on 32 tracks.
void BM_LengthOfACostlyFlow(benchmark::State& state) {
    static const char* const kNames[] = {"flow effects everywhere", "loops everywhere", "delays everywhere",
                                         "a long order list", "arpeggios to the end"};
    const auto shape = static_cast<ombrel::test::CostlyFlow>(state.range(0));
    lengthOf(state, ombrel::test::costlyFlowSong(shape, static_cast<int>(state.range(1))));
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_LengthOfACostlyFlow)
    ->ArgNames({"shape", "tracks"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {4, 32}})
    ->Unit(benchmark::kMillisecond);

// A seek in a session (its start state and seek index worked out first),
// of a song that repeats for ever, to `range(0)` minutes.
void BM_SeekForEver(benchmark::State& state) {
    const std::vector<uint8_t> image = ombrel::test::longFlowSong(1000, false).image;
    ombrel::Session::Settings settings;
    settings.repeats = -1;
    ombrel::Session session(settings);
    std::string reason;
    session.open(image.data(), image.size(), reason);
    const double target = static_cast<double>(state.range(0)) * 60'000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.seek(target));
    }
}
BENCHMARK(BM_SeekForEver)->ArgName("minutes")->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

} // namespace
