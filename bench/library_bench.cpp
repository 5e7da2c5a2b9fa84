// SPDX-License-Identifier: MIT
// Rendering through the C API, to set beside the engine's own `render`
// case: the same songs, 576 frames a call (the engine's block) at 44100 Hz,
// and at 48000 Hz, as 16-bit and as float frames, and in calls of 1000
// frames (which the session cuts from its blocks); and with the tracks'
// levels measured (target: within 10 % of the same case without).
//
//   libraryRender/tracks:T/effects:E/rate:R/float:F/frames:N/levels:L

#include "bench/mikmod/SyntheticSong.h"

#include "ombrel/ombrel.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void libraryRender(benchmark::State& state) {
    const ombrel::bench::SongShape shape{.tracks = static_cast<int>(state.range(0)), .effects = state.range(1) != 0};
    const std::vector<uint8_t> image = ombrel::bench::writeDtm(ombrel::bench::makeSyntheticSong(shape));
    ombrel_settings settings;
    ombrel_settings_init(&settings);
    settings.rate = static_cast<int>(state.range(2));
    // The song plays on for as long as the benchmark runs.
    settings.repeats = OMBREL_REPEAT_FOREVER;
    ombrel_song* song = nullptr;
    if (ombrel_open_memory(image.data(), image.size(), &settings, &song, nullptr, 0) != OMBREL_OK) {
        state.SkipWithError("the song does not open");
        return;
    }
    ombrel_set_int(song, OMBREL_KEY_LEVELS, state.range(5));
    const bool asFloat = state.range(3) != 0;
    const size_t frames = static_cast<size_t>(state.range(4));
    std::vector<int16_t> s16(2 * frames);
    std::vector<float> f32(2 * frames);
    size_t got = 0;
    ombrel_render_s16(song, s16.data(), frames, &got);
    for (auto _ : state) {
        if (asFloat) {
            ombrel_render_f32(song, f32.data(), frames, &got);
        } else {
            ombrel_render_s16(song, s16.data(), frames, &got);
        }
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
    }
    state.counters["frames/call"] = static_cast<double>(frames);
    state.counters["voice-frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(frames) * shape.tracks,
        benchmark::Counter::kIsRate);
    ombrel_close(song);
}
BENCHMARK(libraryRender)
    ->ArgNames({"tracks", "effects", "rate", "float", "frames", "levels"})
    ->ArgsProduct({{4, 8, 32}, {0, 1}, {44100}, {0}, {576}, {0, 1}})
    ->Args({4, 1, 48000, 0, 576, 0})
    ->Args({32, 1, 48000, 0, 576, 0})
    ->Args({4, 1, 44100, 1, 576, 0})
    ->Args({4, 1, 44100, 0, 1000, 0});

} // namespace
