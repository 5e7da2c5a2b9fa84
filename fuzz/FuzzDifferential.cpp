// SPDX-License-Identifier: MIT
// libFuzzer target comparing the fast paths with their literal forms in
// tests/reference: the loader's unpacker with the plain decoder, and the
// Mixer's render path with the literal per-frame loop. Two mixers bound to
// the module that loads play one script of renders, silent renders, seeks,
// rate changes, length computations, rebinds and changes of the listener's
// controls; the first byte that differs, a level or a playback state that
// differs, or a different length is a finding (it aborts, saying where).
//
// Input: byte 0 the mode (FuzzInput.h), bytes 1..8 the script's seed, the
// rest the module image.

#include "FuzzInput.h"
#include "InputMutator.h"
#include "ModuleChecks.h"
#include "UnpackerCheck.h"

#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"
#include "reference/ReferenceMixer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ombrel {

namespace {

constexpr fuzz::InputLayout kLayout{9, true};
constexpr int kRate = 44100;
constexpr int kSeekRate = 2756;
constexpr int kBlockFrames = 576;
constexpr int kBlockBytes = 4 * kBlockFrames;
// As the load target: far below the default limit.
constexpr size_t kFuzzLimit = size_t(1) << 20;
constexpr size_t kLargestPackedFirst = size_t(16) << 10;
// The literal length computation ticks every voice through the whole song:
// songs longer than this (by the fast one) are not compared, both mixers
// then run the fast one.
constexpr double kLongestComparedMs = 10 * 60 * 1000.0;

[[noreturn]] void differ(const std::string& what, const std::string& where) {
    std::fprintf(stderr, "differential: %s, %s\n", what.c_str(), where.c_str());
    std::abort();
}

// The two engines and the script's dice.
class Pair {
public:
    Pair(const DigitalTrackerModule* module, uint64_t seed)
        : module_(module), dice_(seed), fast_(kRate, kBlockFrames), literal_(kRate, kBlockFrames) {}

    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(dice_); }

    // Binding, stopping and the length computation reset the voices, and
    // with them the levels (the next block emitted is silence).
    void bind() {
        if (!fast_.setModule(module_) || !literal_.setModule(module_)) {
            differ("a module of at most 32 tracks refused", "binding");
        }
        levels_ = test::ReferenceLevels{};
    }
    void start() {
        fast_.start();
        literal_.start();
    }
    void stop() {
        fast_.stop();
        literal_.stop();
        levels_ = test::ReferenceLevels{};
    }

    // One step of the script; what it did.
    std::string step();
    void render(int bytes, const std::string& where);
    void computeLength(const std::string& where);
    void expectSameState(const std::string& where);
    void expectSameMemories(const std::string& where);

private:
    std::string seek();
    std::string setControls();

    const DigitalTrackerModule* module_;
    std::mt19937_64 dice_;
    Mixer fast_;
    Mixer literal_;
    test::ReferenceLevels levels_;
};

void Pair::render(int bytes, const std::string& where) {
    std::vector<int16_t> a(kBlockBytes / 2 + 2, 0x5A5A);
    std::vector<int16_t> b(kBlockBytes / 2 + 2, 0x5A5A);
    fast_.render(a.data(), bytes);
    test::referenceRender(literal_, b.data(), bytes, &levels_);
    const auto* x = reinterpret_cast<const uint8_t*>(a.data());
    const auto* y = reinterpret_cast<const uint8_t*>(b.data());
    for (size_t i = 0; i < a.size() * sizeof(int16_t); ++i) {
        if (x[i] != y[i]) {
            differ("byte " + std::to_string(i) + " of a render of " + std::to_string(bytes) + " bytes is " +
                       std::to_string(x[i]) + ", the literal loop's " + std::to_string(y[i]),
                   where);
        }
    }
    for (int t = 0; t < Mixer::kVoiceCount; ++t) {
        const TrackLevel& mine = fast_.trackLevel(t);
        const TrackLevel& theirs = levels_.emitted[t];
        if (!(mine == theirs)) {
            differ("track " + std::to_string(t) + "'s level " + std::to_string(mine.left) + "/" +
                       std::to_string(mine.right) + ", the literal loop's " + std::to_string(theirs.left) + "/" +
                       std::to_string(theirs.right),
                   where);
        }
    }
}

// From the song's start the fast computation leaves only the running
// arpeggios as the literal one does (the other memories are written before
// they are read); the fast engine takes the literal one's channels over, so
// that what follows compares everything.
void Pair::computeLength(const std::string& where) {
    const bool fromTheStart = !fast_.sequencer.ticked;
    const double length = fast_.computeLength();
    levels_ = test::ReferenceLevels{};
    if (length > kLongestComparedMs) {
        literal_.computeLength();
        return;
    }
    const double literalLength = test::referenceComputeLength(literal_);
    if (length != literalLength) {
        differ("length " + std::to_string(length) + " ms, the literal computation's " +
                   std::to_string(literalLength) + " ms",
               where);
    }
    if (!fromTheStart) {
        expectSameMemories(where);
        return;
    }
    const std::string running = test::runningArpeggioDifference(fast_, literal_);
    if (!running.empty()) {
        differ("the arpeggios left running: " + running, where);
    }
    for (int t = 0; t < StateMachine::kTracks; ++t) {
        fast_.sequencer.channels[t].copyStateFrom(literal_.sequencer.channels[t]);
    }
}

void Pair::expectSameState(const std::string& where) {
    fast_.catchUpVoices();
    const std::string difference = test::differenceBetween(fast_, literal_);
    if (!difference.empty()) {
        differ("the playback state: " + difference, where);
    }
}

void Pair::expectSameMemories(const std::string& where) {
    const std::string difference = test::effectMemoryDifference(fast_, literal_);
    if (!difference.empty()) {
        differ("the effect memories: " + difference, where);
    }
}

// The plug-in's seek: rebind, then silent blocks at the seek rate.
std::string Pair::seek() {
    const int blocks = between(0, 9) < 7 ? between(0, 120) : between(120, 600);
    stop();
    bind();
    start();
    fast_.setMixRate(kSeekRate);
    literal_.setMixRate(kSeekRate);
    for (int i = 0; i < blocks; ++i) {
        fast_.renderSilent(144);
        test::referenceRender(literal_, nullptr, 144, &levels_);
    }
    fast_.setMixRate(kRate);
    literal_.setMixRate(kRate);
    return "a seek of " + std::to_string(blocks) + " silent blocks";
}

std::string Pair::setControls() {
    const int track = between(0, 33);
    const bool audible = between(0, 2) != 0;
    const int separation = between(0, 3) == 0 ? 100 : between(-10, 210);
    const int gain = between(0, 3) == 0 ? 0 : between(-56, 30);
    const bool measured = between(0, 1) == 0;
    for (Mixer* mixer : {&fast_, &literal_}) {
        mixer->setTrackAudible(track, audible);
        mixer->setStereoSeparation(separation);
        mixer->setGainSteps(gain);
        mixer->setLevelsMeasured(measured);
    }
    return "track " + std::to_string(track) + (audible ? " heard" : " unheard") + ", separation " +
           std::to_string(separation) + ", gain " + std::to_string(gain) + (measured ? ", levels" : "");
}

std::string Pair::step() {
    const int roll = between(0, 99);
    if (roll < 62) {
        const int bytes = between(0, 9) < 8 ? kBlockBytes : between(0, kBlockBytes + 8);
        render(bytes, "a render");
        return "render(" + std::to_string(bytes) + ")";
    }
    if (roll < 74) {
        return seek();
    }
    if (roll < 80) {
        const int bytes = between(0, kBlockBytes);
        fast_.renderSilent(bytes);
        test::referenceRender(literal_, nullptr, bytes, &levels_);
        return "renderSilent(" + std::to_string(bytes) + ")";
    }
    if (roll < 83) {
        computeLength("a length computation within the script");
        start();
        return "a length computation";
    }
    if (roll < 87) {
        const int rates[] = {kSeekRate, 8000, 22050, 48000, 96000, 192000, kRate, kRate};
        const int rate = rates[between(0, 7)];
        fast_.setMixRate(rate);
        literal_.setMixRate(rate);
        return "setMixRate(" + std::to_string(rate) + ")";
    }
    if (roll < 96) {
        return setControls();
    }
    stop();
    bind();
    start();
    return "a rebind";
}

// The module's script: bound, sometimes its length worked out, then 4 to
// 24 steps, each followed by a comparison of the playback state.
void playScript(const DigitalTrackerModule* module, uint64_t seed) {
    auto pair = std::make_unique<Pair>(module, seed);
    pair->bind();
    if (pair->between(0, 9) < 4) {
        pair->computeLength("the length computation");
        pair->expectSameState("after the length computation");
        pair->expectSameMemories("after the length computation");
    }
    pair->start();
    const int steps = pair->between(4, 24);
    for (int step = 0; step < steps; ++step) {
        const std::string what = pair->step();
        pair->expectSameState("after " + what + " at step " + std::to_string(step));
    }
    // The emitted block after the script also carries what it mixed last.
    pair->render(kBlockBytes, "the last render");
    pair->expectSameMemories("after the script");
    pair->stop();
}

} // namespace

void fuzzOneDifferential(const uint8_t* data, size_t size) {
    if (size < kLayout.prefix) {
        return;
    }
    uint64_t seed = 0;
    for (size_t i = 1; i < kLayout.prefix; ++i) {
        seed = seed << 8 | data[i];
    }
    const uint8_t* image = data + kLayout.prefix;
    size_t imageSize = size - kLayout.prefix;
    std::vector<uint8_t> packed;
    fuzz::packFirstIfAsked(data[0], kLargestPackedFirst, image, imageSize, packed);
    fuzz::compareUnpackers(image, imageSize);

    LoadFailure failure;
    LoadOptions options;
    options.maxModuleBytes = kFuzzLimit;
    const std::unique_ptr<DigitalTrackerModule> module = loadModuleImage(image, imageSize, failure, nullptr, options);
    if (!module || module->trackCount > Mixer::kVoiceCount) {
        return;
    }
    fuzz::checkLoadedModule(*module);
    playScript(module.get(), seed);
}

} // namespace ombrel

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ombrel::fuzzOneDifferential(data, size);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return ombrel::fuzz::mutateInput(data, size, maxSize, seed, ombrel::kLayout, LLVMFuzzerMutate);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize,
                                            uint8_t* out, size_t maxOutSize, unsigned int seed) {
    return ombrel::fuzz::crossOverInputs(a, aSize, b, bSize, out, maxOutSize, seed, ombrel::kLayout);
}
