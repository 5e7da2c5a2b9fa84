// SPDX-License-Identifier: MIT
// The yardstick of the render path: a bare vectorised mix of the voices the
// bench songs play, to set beside `libraryRender` and `render` for the
// same song and block. The song (every track busy, no effects) plays for two
// seconds; then its voices are taken as they stand, every one sounding, with
// their ramps and cross-fades settled, and each iteration mixes all of them
// over one block of 576 frames into cleared sums: no sequencer, no ramps, no
// cross-fades, no soft clip. The samples loop, so every voice sounds in
// every block. The voices are mixed as the render path mixes them
// (mixVoices, two at a time where they can be), or one at a time (pairs:0).
//
//   bareMix/tracks:T/pairs:1   (the library's render over this: the render
//                               path's cost beyond mixing the voices)
//   bareMix/tracks:T/pairs:0

#include "bench/mikmod/SyntheticSong.h"
#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"
#include "mixer/VoiceMixing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kBlockFrames = 576;

void bareMix(benchmark::State& state) {
    const ombrel::bench::SongShape shape{.tracks = static_cast<int>(state.range(0)), .effects = false};
    const std::vector<uint8_t> image = ombrel::bench::writeDtm(ombrel::bench::makeSyntheticSong(shape));
    ombrel::LoadFailure failure;
    const auto module = ombrel::loadModuleImage(image.data(), image.size(), failure);
    auto mixer = std::make_unique<ombrel::Mixer>(44100, kBlockFrames);
    if (!module || !mixer->setModule(module.get())) {
        state.SkipWithError("the song does not load");
        return;
    }
    mixer->start();
    std::vector<int16_t> block(2 * kBlockFrames);
    for (int i = 0; i < 2 * 44100 / kBlockFrames; ++i) {
        mixer->render(block.data(), 4 * kBlockFrames);
    }
    std::vector<ombrel::Voice> voices(mixer->voices, mixer->voices + shape.tracks);
    int sounding = 0;
    for (ombrel::Voice& voice : voices) {
        voice.silentFrames = nullptr;
        voice.crossfadeState = 0;
        voice.crossfadeCount = 0;
        ombrel::VoiceSample& s = voice.currentSample;
        s.rampState = 0;
        s.rampCount = 0;
        s.volume = s.targetVolume;
        sounding += s.data != nullptr && s.volume > 0 ? 1 : 0;
    }
    std::vector<int32_t> sums(2 * kBlockFrames);
    const bool inPairs = state.range(1) != 0;
    for (auto _ : state) {
        std::fill(sums.begin(), sums.end(), 0);
        if (inPairs) {
            ombrel::mixVoices(voices.data(), shape.tracks, sums.data(), kBlockFrames);
        } else {
            for (ombrel::Voice& voice : voices) {
                ombrel::mixVoice(voice, sums.data(), kBlockFrames);
            }
        }
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    state.counters["sounding"] = sounding;
    state.counters["voice-frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlockFrames * shape.tracks, benchmark::Counter::kIsRate);
}
BENCHMARK(bareMix)->ArgNames({"tracks", "pairs"})->ArgsProduct({{4, 8, 32}, {1, 0}});

} // namespace
