// The song timeline follows the song's flow from the module alone; its
// length must agree with the engine's own length computation.

#include "cli/play/SongTimeline.h"
#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"
#include "support/DtmBuilder.h"

#if __has_include("reference/RandomModule.h")
#include "reference/RandomModule.h"
// Set only where the random module header is found; otherwise the test that needs it is left out
// and the others still build.
#define OMBREL_HAVE_RANDOM_MODULES 1
#endif

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace ombrel::cli {
namespace {

using test::CellSpec;
using test::DtmBuilder;

std::unique_ptr<DigitalTrackerModule> load(const DtmBuilder& builder) {
    const std::vector<uint8_t> image = builder.build();
    LoadFailure failure;
    auto module = loadModuleImage(image.data(), image.size(), failure);
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // A failed load is reported here and the null pointer still goes to the caller.
    EXPECT_TRUE(module) << describeLoadFailure(failure);
    return module;
}

// Plain patterns without effects, so that each test adds just the cells it is about.
DtmBuilder songOf(int patterns, int rows) {
    DtmBuilder b;
    b.setTracks(4);
    b.addInstrument(test::InstrumentSpec::from8({10, 20, 30, 40}));
    for (int p = 0; p < patterns; ++p) {
        b.addPattern(rows);
    }
    return b;
}

TEST(SongTimeline, RowsOfAPlainSongFollowEachOtherAt120Ms) {
    auto module = load(songOf(2, 16));
    const SongTimeline timeline(*module);
    ASSERT_EQ(timeline.rows().size(), 32u);
    EXPECT_DOUBLE_EQ(timeline.lengthMs(), 32 * 120.0);
    // 1920 ms for the first pattern, 600 ms for five rows and 60 ms more: 2580 ms, the middle of
    // row 5 at position 1.
    const SongTimeline::Row* row = timeline.rowAt(16 * 120.0 + 5 * 120.0 + 60.0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->position, 1);
    EXPECT_EQ(row->pattern, 1);
    EXPECT_EQ(row->row, 5);
    EXPECT_EQ(row->rows, 16);
    // A time before the start gives the first row, not null.
    EXPECT_EQ(timeline.rowAt(-10.0)->row, 0);
    EXPECT_EQ(timeline.rowAt(1e9)->row, 15); // past the end: the last row
    EXPECT_TRUE(timeline.complete());
}

TEST(SongTimeline, FlowEffectsShapeTheRowsAsTheSequencerDoes) {
    struct Case {
        const char* name;
        std::function<void(DtmBuilder&)> setup;
        double lengthMs;
    };
    // Lengths are worked out by hand from 120 ms a row. Effect 15 with 3 sets the speed and halves
    // a row to 60 ms; with 250 it sets the tempo, which also gives 60 ms. The break's 0x10 is read
    // as decimal digits, row 10, so rows 0 to 2 and then 10 to 15 play: 9 rows, 1080 ms.
    const Case cases[] = {
        {"speed 3 from row 4", [](DtmBuilder& b) { b.setCell(0, 4, 2, {.effect = 15, .param = 3}); },
         4 * 120.0 + 12 * 60.0 + 16 * 60.0},
        {"tempo 250 on row 0", [](DtmBuilder& b) { b.setCell(0, 0, 0, {.effect = 15, .param = 250}); },
         32 * 60.0},
        {"break to row 10 of the next position",
         [](DtmBuilder& b) { b.setCell(0, 2, 1, {.effect = 13, .param = 0x10}); },
         3 * 120.0 + 6 * 120.0},
        {"jump back to position 0 ends the song",
         [](DtmBuilder& b) { b.setCell(1, 7, 3, {.effect = 11, .param = 0}); },
         16 * 120.0 + 8 * 120.0},
        {"pattern loop plays rows 4 to 7 three times",
         [](DtmBuilder& b) {
             // 0x60 marks the start of the loop at row 4.
             b.setCell(0, 4, 0, {.effect = 14, .param = 0x60});
             // 0x62 goes back twice, so the four rows play three times: 8 extra rows.
             b.setCell(0, 7, 0, {.effect = 14, .param = 0x62});
         },
         (32 + 8) * 120.0},
        {"pattern delay EE2 triples row 3",
         [](DtmBuilder& b) { b.setCell(0, 3, 1, {.effect = 14, .param = 0xE2}); },
         (32 + 2) * 120.0},
    };
    for (const Case& c : cases) {
        DtmBuilder builder = songOf(2, 16);
        c.setup(builder);
        auto module = load(builder);
        ASSERT_TRUE(module) << c.name;
        const SongTimeline timeline(*module);
        EXPECT_NEAR(timeline.lengthMs(), c.lengthMs, 1e-6) << c.name;

        // The engine is a second witness beside the hand-worked length. Declared after the module,
        // the mixer is destroyed before the module whose raw pointer it was given.
        Mixer mixer(44100, 576);
        ASSERT_TRUE(mixer.setModule(module.get())) << c.name;
        EXPECT_NEAR(timeline.lengthMs(), mixer.computeLength(), 1e-6) << c.name;
    }
}

TEST(SongTimeline, TheExampleModulesLastAsLongAsTheEngineSays) {
    for (const char* name : {"demo.dtm", "demo-classic.dtm", "demo-packed.dtm"}) {
        const std::string path = std::string(OMBREL_SOURCE_DIR) + "/examples/" + name;
        LoadFailure failure;
        auto module = openModuleFile(path.c_str(), failure);
        if (!module) {
            // Reported without leaving the test, so the remaining examples are still tried.
            ADD_FAILURE() << path << ": " << describeLoadFailure(failure);
            continue;
        }
        const SongTimeline timeline(*module);
        Mixer mixer(44100, 576);
        ASSERT_TRUE(mixer.setModule(module.get())) << name;
        EXPECT_NEAR(timeline.lengthMs(), mixer.computeLength(), 1e-6) << name;
        EXPECT_TRUE(timeline.complete()) << name;
    }
}

#ifdef OMBREL_HAVE_RANDOM_MODULES
// Random modules use every effect, the flow effects among them, in random
// places: the timeline must end where the engine's length computation does.
TEST(SongTimeline, RandomModulesLastAsLongAsTheEngineSays) {
    int compared = 0;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        const std::vector<uint8_t> image = test::randomModuleImage(seed);
        LoadFailure failure;
        auto module = loadModuleImage(image.data(), image.size(), failure);
        if (!module) {
            continue;
        }
        Mixer mixer(44100, 576);
        if (!mixer.setModule(module.get())) {
            continue;
        }
        const SongTimeline timeline(*module);
        // Only complete timelines are compared with the engine's length.
        if (!timeline.complete()) {
            continue;
        }
        EXPECT_NEAR(timeline.lengthMs(), mixer.computeLength(), 1e-6) << "seed " << seed;
        ++compared;
    }
    // Modules that don't load, bind or complete are skipped above; this keeps the test from
    // passing with hardly any comparisons made.
    EXPECT_GT(compared, 200);
}
#endif

TEST(SongTimeline, TheBreakLandsOnTheClampedRow) {
    DtmBuilder builder = songOf(2, 16);
    // The parameter is read as decimal digits, so 0x80 means row 80, which is clamped to row 15,
    // the last. The song is then just row 0 and that row.
    builder.setCell(0, 0, 0, {.effect = 13, .param = 0x80}); // row 80 of 16 rows
    auto module = load(builder);
    const SongTimeline timeline(*module);
    ASSERT_EQ(timeline.rows().size(), 2u);
    EXPECT_EQ(timeline.rows()[1].position, 1);
    EXPECT_EQ(timeline.rows()[1].row, 15);
    EXPECT_DOUBLE_EQ(timeline.rows()[1].startMs, 120.0);
}

TEST(SongTimeline, NotesLightTheirTrackAndFade) {
    DtmBuilder builder = songOf(1, 16);
    // Row 2 starts at 2 * 120 = 240 ms, the time at which the checks below expect the strike.
    builder.setCell(0, 2, 1, {.period = 428, .instrument = 1});
    // Effect 12 sets the volume, here 32 out of 64, so this strike lights its track to 0.5.
    builder.setCell(0, 2, 2, {.period = 428, .instrument = 1, .effect = 12, .param = 32});
    builder.setCell(0, 4, 3, {.period = 428, .instrument = 1, .effect = 3}); // slide, no strike
    auto module = load(builder);
    const SongTimeline timeline(*module);
    EXPECT_EQ(timeline.trackCount(), 4);
    EXPECT_EQ(timeline.trackActivity(1, 239.0), 0.0);
    EXPECT_DOUBLE_EQ(timeline.trackActivity(1, 240.0), 1.0);
    EXPECT_DOUBLE_EQ(timeline.trackActivity(2, 240.0), 0.5);
    // The fade is linear over the 600 ms passed in: 300 ms after the strike half is left, and
    // after 600 ms nothing.
    EXPECT_NEAR(timeline.trackActivity(1, 540.0, 600.0), 0.5, 1e-9);
    EXPECT_EQ(timeline.trackActivity(1, 840.0, 600.0), 0.0);
    // The slide's row starts at 480 ms, so at 500 ms a strike would still be showing.
    EXPECT_EQ(timeline.trackActivity(3, 500.0), 0.0);
    EXPECT_EQ(timeline.trackActivity(0, 240.0), 0.0);
    EXPECT_EQ(timeline.trackActivity(7, 240.0), 0.0); // no such track
}

TEST(SongTimeline, AnEmptyOrderListGivesAnEmptyTimeline) {
    DtmBuilder builder = songOf(1, 16);
    builder.setOrder({});
    auto module = load(builder);
    // Without positions the module still loads; the check stops the test before a null pointer is
    // dereferenced.
    ASSERT_TRUE(module);
    const SongTimeline timeline(*module);
    EXPECT_TRUE(timeline.rows().empty());
    // With no rows there is none to clamp to, so callers must be ready for null.
    EXPECT_EQ(timeline.rowAt(100.0), nullptr);
    EXPECT_EQ(timeline.lengthMs(), 0.0);
}

} // namespace
} // namespace ombrel::cli
