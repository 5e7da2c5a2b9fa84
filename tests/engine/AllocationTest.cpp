// SPDX-License-Identifier: MIT
// Binding, the length computation and rendering allocate nothing once the
// Mixer exists.

#include "support/AllocationWatch.h"
#include "EngineHarness.h"

#include "support/ModCorpus.h"
#include "support/ModToDtm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

// A module that uses every effect with notes on eight tracks.
std::unique_ptr<DigitalTrackerModule> everyEffect() {
    DtmBuilder b;
    b.setTracks(8).setPanoramic(true);
    b.addInstrument(loopingInstrument());
    InstrumentSpec stereo = loopingInstrument();
    stereo.stereo = true;
    b.addInstrument(stereo);
    b.addPattern(32);
    for (int row = 0; row < 32; ++row) {
        for (int t = 0; t < 8; ++t) {
            const int effect = (row + t) % 16;
            const int param = effect == 0xB || effect == 0xD ? 0 : (row * 37 + t * 11) & 0xFF;
            b.setCell(0, row, t, {.period = row % 3 == 0 ? 428 - row : 0, .instrument = 1 + (t % 2), .effect = effect, .param = param});
        }
    }
    return loadBuilt(b);
}

// Binds each module in turn to one Mixer, works out its length, renders it
// and renders silently at another rate: no allocation after the Mixer's own.
void expectNothingAllocatesAfterConstruction(const std::vector<const DigitalTrackerModule*>& modules) {
    const long start = allocationCount();
    Mixer mixer(44100, 576);
    std::vector<int16_t> block(2 * 576);
    const long before = allocationCount();
    ASSERT_GT(before, start); // the counter sees the Mixer's own allocations
    for (const DigitalTrackerModule* module : modules) {
        ASSERT_TRUE(mixer.setModule(module));
        mixer.computeLength();
        mixer.start();
        for (int i = 0; i < 2000 && !mixer.songEnded(); ++i) {
            mixer.render(block.data(), 576 * 4);
        }
        mixer.stop();
        ASSERT_TRUE(mixer.setModule(module));
        mixer.start();
        mixer.setMixRate(2756);
        for (int i = 0; i < 200; ++i) {
            mixer.renderSilent(144);
        }
        mixer.setMixRate(44100);
        mixer.render(block.data(), 576 * 4);
        mixer.stop();
    }
    EXPECT_EQ(allocationCount(), before);
}

TEST(Allocation, NothingAllocatesAfterConstruction) {
    auto effects = everyEffect();
    ASSERT_NE(effects, nullptr);
    expectNothingAllocatesAfterConstruction({effects.get()});
}

TEST(Allocation, NothingAllocatesAfterConstructionForARealSong) {
    OMBREL_SKIP_WITHOUT_MOD_CORPUS();
    // A real song with every kind of row, then the one with every effect.
    const auto mod = readFileBytes(modCorpusSong("spacedeb"));
    const auto image = modToDtm(mod);
    LoadFailure failure;
    auto song = loadModuleImage(image.data(), image.size(), failure);
    ASSERT_NE(song, nullptr);
    auto effects = everyEffect();
    ASSERT_NE(effects, nullptr);
    expectNothingAllocatesAfterConstruction({song.get(), effects.get()});
}

} // namespace
} // namespace ombrel::test
