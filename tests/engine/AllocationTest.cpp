// Binding, the length computation and rendering allocate nothing once the
// Mixer exists.

#include "AllocationCounter.h"
#include "EngineHarness.h"

#include "support/ModToDtm.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::test {
namespace {

TEST(Allocation, NothingAllocatesAfterConstruction) {
    // A real song with every kind of row, plus one that uses every effect.
    const auto mod = readFileBytes(std::string(OMBREL_SHARED_DIR) + "/corpus/mod/spacedeb.mod");
    const auto image = modToDtm(mod);
    LoadFailure failure;
    auto song = loadModuleImage(image.data(), image.size(), failure);
    ASSERT_NE(song, nullptr);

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
    auto effects = loadBuilt(b);
    ASSERT_NE(effects, nullptr);

    const long start = allocationCount();
    Mixer mixer(44100, 576);
    std::vector<int16_t> block(2 * 576);
    const long before = allocationCount();
    ASSERT_GT(before, start); // the counter sees the Mixer's own allocations
    for (const DigitalTrackerModule* module : {song.get(), effects.get()}) {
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

} // namespace
} // namespace ombrel::test
