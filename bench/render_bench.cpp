// SPDX-License-Identifier: MIT
// The engine's speed and memory figures:
//   render       one block of 576 frames at 44100 Hz, 4, 8 and 32 busy tracks,
//                with and without effects;
//   renderControlled  the same with each track's levels measured, and with
//                unheard tracks, stereo separation and gain too;
//   length       computeLength of a 10-minute 32-track song, with effects on
//                none, half or all of the cells without a note (target < 2 ms),
//                and with all of them and an arpeggio running on every track
//                at the song's end;
//   lengthOfADay computeLength of songs of 24 hours: one that ends by itself,
//                and the fastest flow, cut after 24 hours (target < 1 s);
//   seek         the plug-in's seek into that song without its index:
//                stop, setModule, start, setMixRate(2756), renderSilent(144)
//                until the target time, setMixRate(44100) (target < 5 ms);
//   seekIndexed  the same seek with the seek index worked out (as the decode
//                thread does while playing), from a state playback leaves:
//                a seek from the start to a point, then some blocks played;
//                reports the share of seeks the index served and the mean
//                times of those and of the others;
//   seekIndexBuild  working out the whole index of that song;
//   load         the song's image, plain and Pack-Ice packed, into a module;
//   open         a session made and a song opened in it, as `ombrel info`
//                does for each file: every real song of the corpus and the
//                demo files, with the allocations of one open (target at
//                most 100).
// Heap use is counted by replacing the global allocation functions: the
// render and seek cases report the allocations made while they run (target
// 0), and the memory case the peak heap beyond the module's own size
// (target < 4 MB).

#include "bench/mikmod/SyntheticSong.h"
#include "session/SeekIndex.h"
#include "session/Session.h"
#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"
#include "support/DtmBuilder.h"
#include "support/IcePacker.h"
#include "support/ModCorpus.h"
#include "support/ModToDtm.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Heap accounting.

std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};
std::atomic<int64_t> allocationCount{0};

void* allocate(size_t size) {
    // The size is kept in front of the block, to count what is freed.
    constexpr size_t kHeader = alignof(std::max_align_t);
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<size_t*>(block) = size;
    const int64_t live = liveBytes.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    allocationCount.fetch_add(1);
    return static_cast<char*>(block) + kHeader;
}

void release(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    constexpr size_t kHeader = alignof(std::max_align_t);
    void* block = static_cast<char*>(pointer) - kHeader;
    liveBytes.fetch_sub(static_cast<int64_t>(*static_cast<size_t*>(block)));
    std::free(block);
}

} // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }

namespace {

using ombrel::Mixer;
using ombrel::SeekIndex;
using ombrel::bench::SongShape;

constexpr int kBlockBytes = 2304;
constexpr int kBlockFrames = kBlockBytes / 4;

// 79 positions of 64 rows at speed 6 and tempo 125: 606.72 s, with effects
// on `percent` of the cells without a note (0, 50 or 100).
constexpr SongShape tenMinutes(int64_t percent) {
    return {.tracks = 32,
            .effects = percent > 0,
            .effectSpacing = percent > 0 ? static_cast<int>(100 / percent) : 1,
            .positions = 79,
            .patterns = 16};
}

std::unique_ptr<ombrel::DigitalTrackerModule> loadImage(const std::vector<uint8_t>& image) {
    ombrel::LoadFailure failure;
    return ombrel::loadModuleImage(image.data(), image.size(), failure);
}

std::unique_ptr<ombrel::DigitalTrackerModule> loadSong(const SongShape& shape) {
    return loadImage(ombrel::bench::writeDtm(ombrel::bench::makeSyntheticSong(shape)));
}

// One block at a time, the Mixer's controls set by `configure` first.
template <class Configure>
void renderBlocks(benchmark::State& state, Configure configure) {
    const SongShape shape{.tracks = static_cast<int>(state.range(0)), .effects = state.range(1) != 0};
    auto module = loadSong(shape);
    auto mixer = std::make_unique<Mixer>(44100, kBlockFrames);
    if (!module || !mixer->setModule(module.get())) {
        state.SkipWithError("the song does not load");
        return;
    }
    configure(*mixer);
    mixer->start();
    std::vector<int16_t> block(kBlockBytes / 2);
    mixer->render(block.data(), kBlockBytes); // the soft-clip table for this track count
    const int64_t allocationsBefore = allocationCount.load();
    for (auto _ : state) {
        mixer->render(block.data(), kBlockBytes);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(allocationCount.load() - allocationsBefore);
    state.counters["voice-frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlockFrames * shape.tracks, benchmark::Counter::kIsRate);
}

void render(benchmark::State& state) {
    renderBlocks(state, [](Mixer&) {});
}
BENCHMARK(render)->ArgNames({"tracks", "effects"})->ArgsProduct({{4, 8, 32}, {0, 1}});

// The same with the listener's controls: each track's levels measured
// (target: within 10 % of render), and with controls 1 also every other
// track unheard, a stereo separation of 50 % and a gain of -3 dB.
void renderControlled(benchmark::State& state) {
    const bool all = state.range(2) != 0;
    renderBlocks(state, [all](Mixer& mixer) {
        mixer.setLevelsMeasured(true);
        if (all) {
            for (int t = 1; t < Mixer::kVoiceCount; t += 2) {
                mixer.setTrackAudible(t, false);
            }
            mixer.setStereoSeparation(50);
            mixer.setGainSteps(-6);
        }
    });
    state.SetLabel(all ? "levels, unheard tracks, separation, gain" : "levels: target within 10 % of render");
}
BENCHMARK(renderControlled)->ArgNames({"tracks", "effects", "controls"})->ArgsProduct({{4, 8, 32}, {0, 1}, {0, 1}});

// The ten-minute song with effects on `state.range(0)` per cent of its free
// cells, bound to a Mixer at the output rate; no Mixer (and the case
// skipped) when it does not load.
struct BoundSong {
    std::unique_ptr<ombrel::DigitalTrackerModule> module;
    std::unique_ptr<Mixer> mixer;
};

BoundSong bindSong(benchmark::State& state, const ombrel::bench::SyntheticSong& shape) {
    BoundSong song{loadImage(ombrel::bench::writeDtm(shape)), std::make_unique<Mixer>(44100, kBlockFrames)};
    if (!song.module || !song.mixer->setModule(song.module.get())) {
        state.SkipWithError("the song does not load");
        song.mixer.reset();
    }
    return song;
}

BoundSong bindTenMinutes(benchmark::State& state) {
    return bindSong(state, ombrel::bench::makeSyntheticSong(tenMinutes(state.range(0))));
}

// With arpeggio_end 1, the song's last row runs an arpeggio on every track:
// the length computation then works out every track in full.
void computeLength(benchmark::State& state) {
    ombrel::bench::SyntheticSong shape = ombrel::bench::makeSyntheticSong(tenMinutes(state.range(0)));
    if (state.range(1) != 0) {
        const int lastPattern = static_cast<int>(shape.order.back());
        for (int t = 0; t < shape.tracks; ++t) {
            ombrel::bench::SongCell& cell = shape.cell(lastPattern, ombrel::bench::kSongRows - 1, t);
            cell.effect = 0x0;
            cell.param = 0x37;
        }
    }
    BoundSong song = bindSong(state, shape);
    if (!song.mixer) {
        return;
    }
    const auto& mixer = song.mixer;
    double length = 0.0;
    for (auto _ : state) {
        length = mixer->computeLength();
        benchmark::DoNotOptimize(length);
    }
    state.counters["song_s"] = length / 1000.0;
    // The tracks whose arpeggio runs at the song's end: those the length
    // computation works out in full.
    state.counters["arpeggio_tracks"] = std::popcount(mixer->sequencer.activeArpeggios());
    state.SetLabel("target < 2 ms");
}
BENCHMARK(computeLength)
    ->ArgNames({"effects", "arpeggio_end"})
    ->Args({0, 0})
    ->Args({50, 0})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);

// A day's length: with song 0, the ten-minute song (effects on half of the
// free cells) played 142 times over in its order list, 23:55:55, which ends
// by itself; with song 1, the fastest flow there is (rows of one tick of
// 9.8 ms: speed 1 at tempo 255) through 150 positions of a 60000-row
// pattern, which neither ends nor repeats and is cut after 24 hours: 8.8
// million rows, nearly all past the rows and positions marked as played.
void computeLengthOfADay(benchmark::State& state) {
    std::unique_ptr<ombrel::DigitalTrackerModule> module;
    if (state.range(0) == 0) {
        ombrel::bench::SongShape day = tenMinutes(50);
        day.positions *= 142;
        module = loadImage(ombrel::bench::writeDtm(ombrel::bench::makeSyntheticSong(day)));
    } else {
        ombrel::test::DtmBuilder b;
        b.setTracks(1).setSpeed(1).setTempo(255);
        b.addInstrument(ombrel::test::InstrumentSpec::from8(std::vector<int8_t>(64, 10)));
        b.addPattern(60000);
        b.setOrder(std::vector<int>(150, 0), 0);
        module = loadImage(b.build());
    }
    auto mixer = std::make_unique<Mixer>(44100, kBlockFrames);
    if (!module || !mixer->setModule(module.get())) {
        state.SkipWithError("the song does not load");
        return;
    }
    double length = 0.0;
    for (auto _ : state) {
        length = mixer->computeLength();
        benchmark::DoNotOptimize(length);
    }
    state.counters["song_h"] = length / 3'600'000.0;
    state.SetLabel("target < 1 s");
}
BENCHMARK(computeLengthOfADay)->ArgName("song")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The plug-in's seek, to a point `state.range(1)` per mille into the song.
void seek(benchmark::State& state) {
    BoundSong song = bindTenMinutes(state);
    if (!song.mixer) {
        return;
    }
    const auto& module = song.module;
    const auto& mixer = song.mixer;
    const auto target = static_cast<int32_t>(mixer->computeLength() * static_cast<double>(state.range(1)) / 1000.0);
    const std::atomic<int32_t> noStop{0};
    int renders = 0;
    const int64_t allocationsBefore = allocationCount.load();
    for (auto _ : state) {
        renders = SeekIndex::seek(*mixer, module.get(), target, nullptr, noStop);
    }
    state.counters["allocations"] = static_cast<double>(allocationCount.load() - allocationsBefore);
    state.counters["silent_renders"] = renders;
    state.counters["target_s"] = target / 1000.0;
    state.SetLabel("target < 5 ms");
}
BENCHMARK(seek)
    ->ArgNames({"effects", "per_mille"})
    ->ArgsProduct({{0, 50, 100}, {500, 999}})
    ->Unit(benchmark::kMillisecond);

// The whole seek index of a song, at once.
void buildIndex(SeekIndex& index, const ombrel::DigitalTrackerModule* module, double lengthMs) {
    index.begin(module, lengthMs);
    while (index.advance(1 << 20)) {
    }
}

// A seek with the seek index: from where playing a while leaves the engine
// (sought there without the index, some blocks played) to `state.range(1)`
// per mille of the song, timed alone. The starting point moves through the
// song from one seek to the next.
void seekIndexed(benchmark::State& state) {
    BoundSong song = bindTenMinutes(state);
    if (!song.mixer) {
        return;
    }
    const auto& module = song.module;
    const auto& mixer = song.mixer;
    const double length = mixer->computeLength();
    const auto target = static_cast<int32_t>(length * static_cast<double>(state.range(1)) / 1000.0);
    auto index = std::make_unique<SeekIndex>();
    buildIndex(*index, module.get(), length);
    std::atomic<int32_t> noStop{0};
    std::vector<int16_t> block(kBlockBytes / 2);
    int64_t seeks = 0;
    int64_t fromPoints = 0;
    int64_t allocations = 0;
    double servedMs = 0.0;
    double otherMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto from = static_cast<int32_t>(length * static_cast<double>((seeks * 37) % 1000) / 1000.0);
        SeekIndex::seek(*mixer, module.get(), from, nullptr, noStop);
        // 1 to 49 blocks: every count of frames since the last tick a block
        // can leave at 50 Hz (some of them make the seek render from the
        // start).
        for (int64_t k = 0; k <= (seeks * 11) % 49; ++k) {
            mixer->render(block.data(), kBlockBytes);
        }
        const int64_t allocationsBefore = allocationCount.load();
        state.ResumeTiming();
        const auto begun = std::chrono::steady_clock::now();
        SeekIndex::Report report;
        SeekIndex::seek(*mixer, module.get(), target, index.get(), noStop, &report);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
        state.PauseTiming();
        allocations += allocationCount.load() - allocationsBefore;
        ++seeks;
        if (report.way != SeekIndex::Report::Way::FromStart) {
            ++fromPoints;
            servedMs += ms;
        } else {
            otherMs += ms;
        }
        state.ResumeTiming();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["served_share"] = static_cast<double>(fromPoints) / static_cast<double>(std::max<int64_t>(seeks, 1));
    // The mean time of the seeks served from a point and of the others.
    state.counters["served_ms"] = servedMs / static_cast<double>(std::max<int64_t>(fromPoints, 1));
    state.counters["from_start_ms"] = otherMs / static_cast<double>(std::max<int64_t>(seeks - fromPoints, 1));
    state.counters["points"] = index->points();
    state.SetLabel("target < 5 ms");
}
BENCHMARK(seekIndexed)
    ->ArgNames({"effects", "per_mille"})
    ->ArgsProduct({{0, 50, 100}, {500, 999}})
    ->Unit(benchmark::kMillisecond);

// Working out the whole seek index of the song (the decode thread does it in
// slices while it waits for the output).
void seekIndexBuild(benchmark::State& state) {
    BoundSong song = bindTenMinutes(state);
    if (!song.mixer) {
        return;
    }
    const double length = song.mixer->computeLength();
    auto index = std::make_unique<SeekIndex>();
    for (auto _ : state) {
        buildIndex(*index, song.module.get(), length);
    }
    state.counters["points"] = index->points();
}
BENCHMARK(seekIndexBuild)->ArgName("effects")->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

void load(benchmark::State& state) {
    const std::vector<uint8_t> plain = ombrel::bench::writeDtm(ombrel::bench::makeSyntheticSong(tenMinutes(100)));
    const std::vector<uint8_t> image = state.range(0) != 0 ? ombrel::test::icePack(plain) : plain;
    for (auto _ : state) {
        auto module = loadImage(image);
        benchmark::DoNotOptimize(module.get());
    }
    state.counters["image_bytes"] = static_cast<double>(image.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
}
BENCHMARK(load)->ArgName("packed")->Arg(0)->Arg(1);

// The songs an open is measured with: the corpus's real songs (converted)
// and the demo files.
const char* const kOpenedSongs[] = {"bananasplit", "chill",   "elysium",  "king",    "nemesis",
                                    "overture",    "spacedeb", "stardstm", "sundance", "sundown",
                                    "supernova",   "demo.dtm", "demo-packed.dtm", "demo-classic.dtm"};

std::vector<uint8_t> openedSongImage(const std::string& name) {
    if (name.find('.') != std::string::npos) {
        return ombrel::test::readFileBytes(std::string(OMBREL_SOURCE_DIR) + "/examples/" + name);
    }
    const std::vector<uint8_t> mod = ombrel::test::readFileBytes(ombrel::test::modCorpusSong(name));
    return mod.empty() ? mod : ombrel::test::modToDtm(mod);
}

void open(benchmark::State& state) {
    const std::string name = kOpenedSongs[state.range(0)];
    const std::vector<uint8_t> image = openedSongImage(name);
    if (image.empty()) {
        state.SkipWithError((name + ": " + ombrel::test::noModCorpusReason()).c_str());
        return;
    }
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = allocationCount.load();
        ombrel::Session session(ombrel::Session::Settings{});
        std::string reason;
        if (session.open(image.data(), image.size(), reason) != ombrel::OpenStatus::Ok) {
            state.SkipWithError((name + ": " + reason).c_str());
            return;
        }
        allocations = allocationCount.load() - before;
        benchmark::DoNotOptimize(session.lengthMs());
    }
    state.SetLabel(name + ", target <= 100 allocations");
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(open)->ArgName("song")->DenseRange(0, static_cast<int>(std::size(kOpenedSongs)) - 1)->Unit(benchmark::kMicrosecond);

// Peak heap of a whole play through the engine: load, bind, length, the
// seek index, a second of rendering, a seek and a block after it, measured
// beyond the module's own share (the heap the loaded module holds).
void peakMemory(benchmark::State& state) {
    const std::vector<uint8_t> image = ombrel::bench::writeDtm(ombrel::bench::makeSyntheticSong(tenMinutes(100)));
    int64_t overModule = 0;
    int64_t moduleBytes = 0;
    for (auto _ : state) {
        const int64_t base = liveBytes.load();
        auto module = loadImage(image);
        moduleBytes = liveBytes.load() - base;
        peakBytes.store(liveBytes.load());
        {
            auto mixer = std::make_unique<Mixer>(44100, kBlockFrames);
            // The plug-in's seek index, worked out whole.
            auto index = std::make_unique<SeekIndex>();
            std::vector<int16_t> block(kBlockBytes / 2);
            mixer->setModule(module.get());
            buildIndex(*index, module.get(), mixer->computeLength());
            mixer->start();
            for (int i = 0; i < 77; ++i) {
                mixer->render(block.data(), kBlockBytes);
            }
            const std::atomic<int32_t> noStop{0};
            SeekIndex::seek(*mixer, module.get(), 261000, index.get(), noStop);
            mixer->render(block.data(), kBlockBytes);
        }
        overModule = peakBytes.load() - base - moduleBytes;
    }
    state.counters["module_MB"] = static_cast<double>(moduleBytes) / (1 << 20);
    state.counters["image_MB"] = static_cast<double>(image.size()) / (1 << 20);
    state.counters["peak_over_module_MB"] = static_cast<double>(overModule) / (1 << 20);
    state.SetLabel("target < 4 MB over the module");
}
BENCHMARK(peakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
