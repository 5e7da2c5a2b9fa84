// SPDX-License-Identifier: MIT
// The Mixer's render path against the literal per-frame loop: random
// modules, played through two mixers bound to the same module, one rendering
// with Mixer::render / renderSilent, the other with the reference loop. Every
// emitted byte and, after every call, the whole playback state must agree;
// so must the effect objects' memories after a length computation (checked
// against a run of every tick with every voice operation) and at the end.
//
// OMBREL_REFERENCE_MODULES sets the number of random modules (by default
// 3000, or 1000 in unoptimised and sanitizer builds, to keep them within
// about a minute); OMBREL_REFERENCE_FIRST the index of the first one, to
// replay a failure.

#include "reference/RandomModule.h"
#include "reference/ReferenceMixer.h"

#include "session/SeekIndex.h"
#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

constexpr uint64_t kSeed = 0x0DB5'E1A7'2026'0008ull;
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultModules = 1000;
#else
constexpr int kDefaultModules = 3000;
#endif
constexpr int kRate = 44100;
constexpr int kSeekRate = 2756;
constexpr int kBlockFrames = 576;
constexpr int kBlockBytes = 4 * kBlockFrames;

int environmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// Two engines bound to one module: `fast` renders through the Mixer,
// `literal` through the reference loop. Every operation is applied to both.
class EnginePair {
public:
    EnginePair() : fast(kRate, kBlockFrames), literal(kRate, kBlockFrames) {}

    void bind(const DigitalTrackerModule* module) {
        ASSERT_TRUE(fast.setModule(module));
        ASSERT_TRUE(literal.setModule(module));
    }
    // From the song's start the length computation leaves exactly what
    // playback reads of it, the running arpeggios; the memories that are
    // written before they are read may hold other values than after the
    // first form (see PlaybackAfterALengthComputation...). The fast engine
    // then takes those over, so that what follows compares everything. From
    // anywhere else it leaves all of the first form's memories.
    void computeLength() {
        const bool fromTheStart = !fast.sequencer.ticked;
        ASSERT_EQ(fast.computeLength(), referenceComputeLength(literal));
        if (!fromTheStart) {
            expectSameMemories("a length computation from within the song");
            return;
        }
        const std::string running = runningArpeggioDifference(fast, literal);
        ASSERT_TRUE(running.empty()) << "after the length computation: " << running;
        for (int t = 0; t < StateMachine::kTracks; ++t) {
            fast.sequencer.channels[t].copyStateFrom(literal.sequencer.channels[t]);
        }
    }
    void start() {
        fast.start();
        literal.start();
    }
    void stop() {
        fast.stop();
        literal.stop();
    }
    void setMixRate(int rate) {
        fast.setMixRate(rate);
        literal.setMixRate(rate);
    }
    void render(int bytes) {
        std::vector<int16_t> a(kBlockBytes / 2 + 2, 0x5A5A);
        std::vector<int16_t> b(kBlockBytes / 2 + 2, 0x5A5A);
        fast.render(a.data(), bytes);
        referenceRender(literal, b.data(), bytes);
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(int16_t)))
            << "different bytes from a render of " << bytes << " bytes";
    }
    void renderSilent(int bytes) {
        fast.renderSilent(bytes);
        referenceRenderSilent(literal, bytes);
    }
    // The seek of the plug-in: rebind, then silent blocks at the seek rate.
    void seek(int silentBlocks) {
        stop();
        bind(module_);
        start();
        setMixRate(kSeekRate);
        for (int i = 0; i < silentBlocks; ++i) {
            renderSilent(144);
        }
        setMixRate(kRate);
    }
    void expectSameState(const std::string& after) {
        // Silent renders leave the fast engine's voices behind until needed.
        fast.catchUpVoices();
        const std::string difference = differenceBetween(fast, literal);
        ASSERT_TRUE(difference.empty()) << "after " << after << ": " << difference;
    }
    void expectSameMemories(const std::string& after) {
        const std::string memories = effectMemoryDifference(fast, literal);
        ASSERT_TRUE(memories.empty()) << "after " << after << ": " << memories;
    }

    void useModule(const DigitalTrackerModule* module) { module_ = module; }

    Mixer fast;
    Mixer literal;

private:
    const DigitalTrackerModule* module_ = nullptr;
};

// Plays one random module through a random script of renders, silent
// renders, seeks, rate changes and rebinds.
void playScript(uint64_t seed, const DigitalTrackerModule* module, EnginePair& pair) {
    std::mt19937_64 dice(seed ^ 0x9E3779B97F4A7C15ull);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(dice); };

    pair.useModule(module);
    pair.bind(module);
    if (between(0, 9) < 4) {
        pair.computeLength();
        pair.expectSameState("the length computation");
        pair.expectSameMemories("the length computation");
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    pair.start();
    const int steps = between(4, 24);
    for (int step = 0; step < steps; ++step) {
        const int roll = between(0, 99);
        std::string what;
        if (roll < 70) {
            const int bytes = between(0, 9) < 8 ? kBlockBytes : between(0, kBlockBytes + 8);
            what = "render(" + std::to_string(bytes) + ")";
            pair.render(bytes);
        } else if (roll < 84) {
            const int blocks = between(0, 9) < 7 ? between(0, 120) : between(120, 1200);
            what = "a seek of " + std::to_string(blocks) + " silent blocks";
            pair.seek(blocks);
        } else if (roll < 90) {
            const int bytes = between(0, kBlockBytes);
            what = "renderSilent(" + std::to_string(bytes) + ")";
            pair.renderSilent(bytes);
        } else if (roll < 93) {
            what = "a length computation";
            pair.computeLength();
            pair.start();
        } else if (roll < 96) {
            const int rates[] = {kSeekRate, 8000, 22050, 48000, 96000, kRate, kRate};
            const int rate = rates[between(0, 6)];
            what = "setMixRate(" + std::to_string(rate) + ")";
            pair.setMixRate(rate);
        } else {
            what = "a rebind";
            pair.stop();
            pair.bind(module);
            pair.start();
        }
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "at step " << step << ", " << what;
            return;
        }
        pair.expectSameState(what + " at step " + std::to_string(step));
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    // The emitted block after the script also carries what it mixed last.
    pair.render(kBlockBytes);
    pair.expectSameMemories("the script");
}

TEST(DifferentialRender, RandomModulesGiveTheBytesOfTheLiteralLoop) {
    const int first = environmentNumber("OMBREL_REFERENCE_FIRST", 0);
    const int count = environmentNumber("OMBREL_REFERENCE_MODULES", kDefaultModules);
    auto pair = std::make_unique<EnginePair>();
    int played = 0;
    for (int index = first; index < first + count; ++index) {
        const uint64_t seed = kSeed + static_cast<uint64_t>(index);
        const std::vector<uint8_t> image = randomModuleImage(seed);
        LoadFailure failure;
        std::unique_ptr<DigitalTrackerModule> module = loadModuleImage(image.data(), image.size(), failure);
        ASSERT_NE(module, nullptr) << "random module " << index << ": " << describeLoadFailure(failure);
        if (module->trackCount > Mixer::kVoiceCount) {
            continue;
        }
        playScript(seed, module.get(), *pair);
        if (::testing::Test::HasFailure()) {
            FAIL() << "random module " << index << " (replay with OMBREL_REFERENCE_FIRST=" << index
                   << " OMBREL_REFERENCE_MODULES=1)";
        }
        // Unbind before the module goes.
        pair->stop();
        ++played;
    }
    EXPECT_GT(played, 0);
}

// A length computation from the song's start works out only the song's flow,
// and in full only the tracks that leave an arpeggio running; it leaves the
// other effect memories where they were, which after another song are that
// song's. Playback must not hear the difference: engines that played
// another song first, one computing the length and the other running the
// first form, then play and seek byte for byte alike.
TEST(DifferentialRender, PlaybackAfterALengthComputationIsThatAfterTheFirstForm) {
    const int count = environmentNumber("OMBREL_REFERENCE_MODULES", kDefaultModules) / 3;
    int endingInAnArpeggio = 0;
    for (int index = 0; index < count; ++index) {
        const uint64_t seed = kSeed ^ (0x1E67ull << 40) ^ static_cast<uint64_t>(index);
        std::mt19937_64 dice(seed);
        auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(dice); };
        LoadFailure failure;
        const std::vector<uint8_t> earlierImage = randomModuleImage(seed ^ 0xEA71ull);
        std::unique_ptr<DigitalTrackerModule> earlier =
            loadModuleImage(earlierImage.data(), earlierImage.size(), failure);
        const std::vector<uint8_t> image = randomModuleImage(seed);
        std::unique_ptr<DigitalTrackerModule> module = loadModuleImage(image.data(), image.size(), failure);
        ASSERT_NE(earlier, nullptr);
        ASSERT_NE(module, nullptr);
        if (module->trackCount > Mixer::kVoiceCount || earlier->trackCount > Mixer::kVoiceCount) {
            continue;
        }
        const std::string where = "module " + std::to_string(index);

        auto computing = std::make_unique<Mixer>(kRate, kBlockFrames);
        auto firstForm = std::make_unique<Mixer>(kRate, kBlockFrames);
        const int earlierBlocks = between(0, 300);
        for (Mixer* mixer : {computing.get(), firstForm.get()}) {
            ASSERT_TRUE(mixer->setModule(earlier.get()));
            mixer->start();
            for (int block = 0; block < earlierBlocks; ++block) {
                mixer->render(nullptr, kBlockBytes);
            }
            mixer->stop();
            ASSERT_TRUE(mixer->setModule(module.get()));
        }
        ASSERT_EQ(computing->computeLength(), referenceComputeLength(*firstForm)) << where;
        ASSERT_EQ(runningArpeggioDifference(*computing, *firstForm), "") << where;
        endingInAnArpeggio += firstForm->sequencer.anyArpeggioActive() ? 1 : 0;

        computing->start();
        firstForm->start();
        const int32_t seekMs = between(0, 5200);
        const std::atomic<int32_t> noStop{0};
        for (int block = 0; block < 120; ++block) {
            if (block == 60) {
                for (Mixer* mixer : {computing.get(), firstForm.get()}) {
                    SeekIndex::seek(*mixer, module.get(), seekMs, nullptr, noStop);
                }
            }
            std::vector<int16_t> a(kBlockBytes / 2);
            std::vector<int16_t> b(kBlockBytes / 2);
            computing->render(a.data(), kBlockBytes);
            firstForm->render(b.data(), kBlockBytes);
            ASSERT_EQ(a, b) << where << ", block " << block;
        }
        computing->catchUpVoices();
        firstForm->catchUpVoices();
        ASSERT_EQ(differenceBetween(*computing, *firstForm), "") << where;
        computing->stop();
        firstForm->stop();
    }
    // The tracks that a second run works out in full must have been tried.
    EXPECT_GT(endingInAnArpeggio, 0);
}

// The silent renders of a seek, checked on their own: a module of long,
// looping and ramping voices stepped far at the seek rate, then played.
TEST(DifferentialRender, LongSeeksLeaveTheVoicesWhereTheLiteralLoopDoes) {
    for (int index = 0; index < 40; ++index) {
        const uint64_t seed = kSeed ^ (0xA5A5ull << 32) ^ static_cast<uint64_t>(index);
        const std::vector<uint8_t> image = randomModuleImage(seed);
        LoadFailure failure;
        std::unique_ptr<DigitalTrackerModule> module = loadModuleImage(image.data(), image.size(), failure);
        ASSERT_NE(module, nullptr);
        auto owned = std::make_unique<EnginePair>();
        EnginePair& pair = *owned;
        pair.useModule(module.get());
        pair.bind(module.get());
        pair.start();
        for (int blocks : {1, 55, 1000, 4000}) {
            pair.seek(blocks);
            pair.expectSameState("a seek of " + std::to_string(blocks) + " silent blocks, module " +
                                 std::to_string(index));
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            pair.render(kBlockBytes);
            pair.render(kBlockBytes);
            ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "module " << index;
        }
        pair.stop();
    }
}

} // namespace
} // namespace ombrel::test
