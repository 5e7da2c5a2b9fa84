// SPDX-License-Identifier: MIT
// libFuzzer target over module loading from a memory image, and over
// binding, timing and rendering what loads. Its inputs are mutated as songs
// (InputMutator.h): the mode byte of FuzzInput.h, then the image.

#include "FuzzInput.h"
#include "InputMutator.h"
#include "ModuleChecks.h"

#include "session/SeekIndex.h"
#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"
#include "sequencer/effects/ArpeggioEffect.h"
#include "support/IcePacker.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ombrel {

// Everything done with one input. A loaded module must be well formed:
// the checks below abort (a finding) when it is not.
void fuzzOneModule(const uint8_t* data, size_t size) {
    if (size < 1) {
        return;
    }
    const uint8_t mode = data[0];
    const uint8_t* image = data + 1;
    size_t imageSize = size - 1;
    std::vector<uint8_t> packed;
    if ((mode & 1) == fuzz::kPackFirst) {
        try {
            packed = test::icePack(image, imageSize);
            image = packed.data();
            imageSize = packed.size();
        } catch (const std::runtime_error&) {
            // Not expressible as a Pack-Ice stream: load it as it is.
        }
    }

    LoadFailure failure;
    bool wasPacked = false;
    std::unique_ptr<DigitalTrackerModule> module = loadModuleImage(image, imageSize, failure, &wasPacked);
    if (!module) {
        if (failure.kind == LoadFailureKind::None) {
            std::abort(); // every refusal has a reason
        }
        return;
    }
    fuzz::checkLoadedModule(*module);

    // Play it as the plug-in would: bind, time, render two seconds, then a
    // seek's silent renders. The song's length is bounded by the engine.
    Mixer mixer(44100, 576);
    if (module->trackCount > kMaxTracks) {
        if (mixer.setModule(module.get())) {
            std::abort(); // more than 32 tracks must be refused
        }
        return;
    }
    if (!mixer.setModule(module.get())) {
        std::abort();
    }
    const double length = mixer.computeLength();
    if (!(length >= 0.0 && length < kMaxSongMs + 1000.0) || mixer.songEnded() != !StateMachine::songCanAdvance(module.get())) {
        std::abort();
    }
    // From the song's start the length computation works out the song's
    // flow and, in full, only the tracks left with an arpeggio running; a
    // run of every track in full (what it does when the song has played)
    // must give the same length and leave the same arpeggios running.
    {
        Mixer full(44100, 576, false);
        full.setModule(module.get());
        full.sequencer.ticked = true;
        if (full.computeLength() != length ||
            full.sequencer.activeArpeggios() != mixer.sequencer.activeArpeggios()) {
            std::abort();
        }
        for (int t = 0; t < StateMachine::kTracks; ++t) {
            const auto& mine = static_cast<const ArpeggioEffect&>(*mixer.sequencer.channels[t].effects[0]);
            const auto& theirs = static_cast<const ArpeggioEffect&>(*full.sequencer.channels[t].effects[0]);
            if (mine.active && mine.basePeriod != theirs.basePeriod) {
                std::abort();
            }
        }
    }
    mixer.start();
    int16_t block[2 * 576];
    for (int i = 0; i < 153 && !mixer.songEnded(); ++i) {
        mixer.render(block, sizeof block);
        for (int16_t v : block) {
            if (v > 32700 || v < -32700) {
                std::abort();
            }
        }
    }
    mixer.stop();
    mixer.setModule(module.get());
    mixer.start();
    mixer.setMixRate(2756);
    for (int i = 0; i < 50; ++i) {
        mixer.renderSilent(144);
    }
    mixer.setMixRate(44100);
    mixer.render(block, sizeof block);

    // A seek with the seek index (its points close together, over the first
    // seconds) must give what a seek from the start gives from the same
    // state. The index's Mixers are made once.
    static SeekIndex* const index = new SeekIndex();
    static Mixer* const plain = new Mixer(44100, 576);
    const std::atomic<int32_t> noStop{0};
    index->begin(module.get(), std::min(length, 4000.0));
    while (index->advance(1000)) {
    }
    plain->setModule(module.get());
    for (int32_t target : {700, 2900}) {
        mixer.render(block, sizeof block);
        plain->copyPlaybackStateFrom(mixer);
        SeekIndex::seek(mixer, module.get(), target, index, noStop);
        SeekIndex::seek(*plain, module.get(), target, nullptr, noStop);
        int16_t other[2 * 576];
        for (int i = 0; i < 2; ++i) {
            mixer.render(block, sizeof block);
            plain->render(other, sizeof other);
            if (std::memcmp(block, other, sizeof block) != 0) {
                std::abort();
            }
        }
    }
    index->clear();
    plain->stop();

    // A short song plays to where its length ends, whether its flow ends
    // there or first comes back to an earlier row start's state; with a
    // repeat, to where the length with that repeat ends.
    if (length < 10'000.0) {
        for (int32_t repeats : {0, 1}) {
            mixer.stop();
            mixer.setModule(module.get());
            mixer.sequencer.repeatCount = repeats;
            const double expected = repeats == 0 ? length : mixer.computeLength();
            if (expected < 30'000.0) {
                // Renders of 576 frames at 2756 Hz: 209 ms each.
                const int renders = static_cast<int>(expected / 209.0) + 8;
                mixer.start();
                mixer.setMixRate(2756);
                for (int i = 0; i < renders && !mixer.songEnded(); ++i) {
                    mixer.renderSilent(576 * 4);
                }
                if (!mixer.songEnded() || mixer.sequencer.elapsedMs != expected) {
                    std::abort();
                }
            }
            mixer.sequencer.repeatCount = 0;
        }
    }
    mixer.stop();
}

} // namespace ombrel

namespace {
constexpr ombrel::fuzz::InputLayout kLayout{1, true};
} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ombrel::fuzzOneModule(data, size);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return ombrel::fuzz::mutateInput(data, size, maxSize, seed, kLayout, LLVMFuzzerMutate);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize,
                                            uint8_t* out, size_t maxOutSize, unsigned int seed) {
    return ombrel::fuzz::crossOverInputs(a, aSize, b, bSize, out, maxOutSize, seed, kLayout);
}
