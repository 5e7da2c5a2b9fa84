// SPDX-License-Identifier: MIT
// Side by side: the same synthetic song rendered by our Mixer (from its DTM
// form) and by libmikmod (from its ProTracker MOD form), at 44100 Hz stereo
// 16-bit with linear interpolation, no reverb, no surround and no
// high-quality mixer, one block of 576 frames (2304 bytes) per iteration.
// After the runs a table gives the ratio of our time to libmikmod's for each
// song, measured in this one run.

#include "bench/mikmod/SyntheticSong.h"
#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"

#include <benchmark/benchmark.h>
#include <mikmod.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ombrel::bench::SongShape;

constexpr int kBlockBytes = 2304;
constexpr int kBlockFrames = kBlockBytes / 4;

// Root mean square of a block: shows that both renderers really play.
double rms(const int16_t* samples, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / count);
}

void renderWithOmbrel(benchmark::State& state, SongShape shape) {
    const std::vector<uint8_t> image = ombrel::bench::writeDtm(ombrel::bench::makeSyntheticSong(shape));
    ombrel::LoadFailure failure;
    std::unique_ptr<ombrel::DigitalTrackerModule> module =
        ombrel::loadModuleImage(image.data(), image.size(), failure);
    if (!module) {
        state.SkipWithError("the DTM form of the song does not load");
        return;
    }
    auto mixer = std::make_unique<ombrel::Mixer>(44100, kBlockFrames);
    if (!mixer->setModule(module.get())) {
        state.SkipWithError("the Mixer refuses the song");
        return;
    }
    mixer->start();
    std::vector<int16_t> block(kBlockBytes / 2);
    for (auto _ : state) {
        mixer->render(block.data(), kBlockBytes);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.counters["rms"] = rms(block.data(), static_cast<int>(block.size()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlockFrames, benchmark::Counter::kIsRate);
    state.counters["voice-frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlockFrames * shape.tracks, benchmark::Counter::kIsRate);
}

void renderWithMikmod(benchmark::State& state, SongShape shape) {
    std::vector<uint8_t> image = ombrel::bench::writeProtrackerMod(ombrel::bench::makeSyntheticSong(shape));
    MODULE* mod = Player_LoadMem(reinterpret_cast<const char*>(image.data()), static_cast<int>(image.size()), 64, 0);
    if (mod == nullptr) {
        state.SkipWithError(MikMod_strerror(MikMod_errno));
        return;
    }
    mod->wrap = 1; // play on from the start, as our sequencer does
    mod->loop = 1;
    Player_Start(mod);
    std::vector<int16_t> block(kBlockBytes / 2);
    for (auto _ : state) {
        VC_WriteBytes(reinterpret_cast<SBYTE*>(block.data()), kBlockBytes);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.counters["rms"] = rms(block.data(), static_cast<int>(block.size()));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlockFrames, benchmark::Counter::kIsRate);
    Player_Stop();
    Player_Free(mod);
}

// Keeps the best time per iteration of each case over its repetitions (the
// one least disturbed by whatever else the machine runs), to print the
// ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const std::string name = run.run_name.function_name;
                const double ns = run.GetAdjustedRealTime();
                auto [it, added] = nanoseconds.emplace(name, ns);
                if (!added && ns < it->second) {
                    it->second = ns;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> nanoseconds;
};

std::string caseName(const SongShape& shape) {
    return std::to_string(shape.tracks) + " tracks" + (shape.effects ? ", effects" : "");
}

} // namespace

int main(int argc, char** argv) {
    MikMod_RegisterDriver(&drv_nos);
    MikMod_RegisterLoader(&load_mod);
    md_mixfreq = 44100;
    md_mode = DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC | DMODE_INTERP;
    md_reverb = 0;
    if (MikMod_Init("") != 0) {
        std::fprintf(stderr, "libmikmod does not start: %s\n", MikMod_strerror(MikMod_errno));
        return 1;
    }

    std::vector<SongShape> shapes;
    for (bool effects : {false, true}) {
        for (int tracks : {4, 8, 32}) {
            shapes.push_back({.tracks = tracks, .effects = effects});
        }
    }
    for (const SongShape& shape : shapes) {
        benchmark::RegisterBenchmark(("ombrel/" + caseName(shape)).c_str(), renderWithOmbrel, shape);
        benchmark::RegisterBenchmark(("mikmod/" + caseName(shape)).c_str(), renderWithMikmod, shape);
    }

    // Unless told otherwise: repetitions of every case, interleaved at
    // random with the other cases, so that both players meet the same
    // conditions.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i) {
        repetitionsGiven = repetitionsGiven || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    }
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.1";
    static char onlyRepetitions[] = "--benchmark_report_aggregates_only=false";
    if (!repetitionsGiven) {
        args.insert(args.begin() + 1, {repetitions, interleaving, minTime, onlyRepetitions});
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nOne block of %d frames, best of the repetitions, our time against libmikmod's"
                " (target: ratio <= 0.50, stretch 0.33)\n",
                kBlockFrames);
    std::printf("%-20s %12s %12s %8s %8s\n", "song", "ombrel ns", "mikmod ns", "ratio", "speed-up");
    for (const SongShape& shape : shapes) {
        const auto ours = reporter.nanoseconds.find("ombrel/" + caseName(shape));
        const auto theirs = reporter.nanoseconds.find("mikmod/" + caseName(shape));
        if (ours == reporter.nanoseconds.end() || theirs == reporter.nanoseconds.end()) {
            continue;
        }
        std::printf("%-20s %12.0f %12.0f %8.3f %7.2fx\n", caseName(shape).c_str(), ours->second, theirs->second,
                    ours->second / theirs->second, theirs->second / ours->second);
    }
    benchmark::Shutdown();
    MikMod_Exit();
    return 0;
}
