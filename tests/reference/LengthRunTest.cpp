// SPDX-License-Identifier: MIT
// A length computation runs a row's later ticks at its first tick, each
// effect's ticks in one call: tickTimes(n) must leave the track's
// voice period and the effect memories as n calls of tick do, for every
// effect that acts on later ticks, from slides that reach the period limits
// to a porta that lands on its note part way.
//
// From the song's start it runs the effects of most tracks only where they
// move the song; a pattern without rows makes every track begin the effect
// of the cell it last had once more, which it must do as the first form
// does.

#include "engine/EngineHarness.h"
#include "reference/ReferenceMixer.h"

#include "mixer/Mixer.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>

namespace ombrel::test {
namespace {

struct LaterTicksCase {
    const char* name;
    int firstPeriod; // the note of row 0
    CellSpec row;    // row 1, whose later ticks are compared
};

const LaterTicksCase kCases[] = {
    {"arpeggio", 428, {.effect = 0x0, .param = 0x37}},
    {"arpeggio with a note", 428, {.period = 320, .instrument = 1, .effect = 0x0, .param = 0xC1}},
    {"porta up", 428, {.effect = 0x1, .param = 0x05}},
    {"porta up to the limit", 428, {.effect = 0x1, .param = 0xFF}},
    {"porta down to the limit", 428, {.effect = 0x2, .param = 0xFF}},
    {"porta to a lower note", 856, {.period = 113, .instrument = 1, .effect = 0x3, .param = 0x60}},
    {"porta to a higher note", 113, {.period = 856, .instrument = 1, .effect = 0x3, .param = 0x60}},
    {"porta to note and volume slide", 856, {.period = 428, .instrument = 1, .effect = 0x5, .param = 0x0A}},
    {"vibrato", 428, {.effect = 0x4, .param = 0x46}},
    {"vibrato, fast and deep", 428, {.effect = 0x4, .param = 0xFF}},
    {"vibrato and volume slide", 428, {.effect = 0x6, .param = 0xA0}},
    {"retrigger", 428, {.effect = 0xE, .param = 0x93}},
    {"note cut", 428, {.effect = 0xE, .param = 0xC4}},
};

TEST(LengthRun, LaterTicksInOneCallLeaveWhatTicksOneByOneLeave) {
    for (const LaterTicksCase& c : kCases) {
        DtmBuilder b;
        b.setTracks(4);
        b.addInstrument(loopingInstrument());
        b.addPattern(4);
        b.setCell(0, 0, 0, {.period = c.firstPeriod, .instrument = 1});
        b.setCell(0, 1, 0, c.row);
        // Speed 31: the row has enough later ticks for every count tried.
        b.setSpeed(31);
        for (int count = 1; count <= 30; ++count) {
            Engine byTick(b);
            Engine atOnce(b);
            for (Engine* e : {&byTick, &atOnce}) {
                e->ticks(31 + 1); // row 0 and the first tick of row 1
            }
            Effect& one = *byTick.mixer.sequencer.channels[0].effects[c.row.effect];
            for (int k = 0; k < count; ++k) {
                one.tick(0, 0);
            }
            atOnce.mixer.sequencer.channels[0].effects[c.row.effect]->tickTimes(count);

            const std::string where = std::string(c.name) + ", " + std::to_string(count) + " ticks";
            EXPECT_EQ(atOnce.voice(0).currentSample.period, byTick.voice(0).currentSample.period) << where;
            EXPECT_EQ(effectMemoryDifference(atOnce.mixer, byTick.mixer), "") << where;
            const ChannelState& a = atOnce.mixer.sequencer.channels[0];
            const ChannelState& t = byTick.mixer.sequencer.channels[0];
            EXPECT_EQ(a.vibratoPos, t.vibratoPos) << where;
            EXPECT_EQ(a.vibratoActive, t.vibratoActive) << where;
            EXPECT_EQ(a.notePeriod, t.notePeriod) << where;
        }
    }
}

struct RowlessCase {
    const char* name;
    // Cells of the last rows (2 and 3) of the 4-row pattern before the one
    // without rows, on tracks 1 and 2.
    CellSpec rowTwo[2];
    CellSpec rowThree[2];
};

const RowlessCase kRowlessCases[] = {
    {"a pattern delay kept", {}, {{.effect = 0xE, .param = 0xE3}, {}}},
    {"a pattern delay no longer kept", {{.effect = 0xE, .param = 0xE3}, {}}, {{.effect = 0x1, .param = 0x02}, {}}},
    {"a break kept", {}, {{}, {.effect = 0xD, .param = 0x02}}},
    {"a pattern loop kept", {{.effect = 0xE, .param = 0x60}, {}}, {{.effect = 0xE, .param = 0x62}, {}}},
    {"a running arpeggio and a delay", {}, {{.period = 320, .instrument = 1, .effect = 0x0, .param = 0x47},
                                             {.effect = 0xE, .param = 0xE2}}},
};

TEST(LengthRun, PatternsWithoutRowsBeginTheCellsTheTracksKept) {
    for (const RowlessCase& c : kRowlessCases) {
        DtmBuilder b;
        b.setTracks(4);
        b.addInstrument(loopingInstrument());
        const int before = b.addPattern(4);
        const int rowless = b.addPattern(0);
        const int after = b.addPattern(4);
        for (int t = 0; t < 4; ++t) {
            b.setCell(before, 0, t, {.period = 428, .instrument = 1});
            b.setCell(after, 1, t, {.period = 214, .instrument = 1, .effect = 0x0, .param = 0x37});
        }
        for (int k = 0; k < 2; ++k) {
            b.setCell(before, 2, 1 + k, c.rowTwo[k]);
            b.setCell(before, 3, 1 + k, c.rowThree[k]);
        }
        b.setOrder({before, rowless, after, rowless, before, rowless});
        const std::unique_ptr<DigitalTrackerModule> module = loadBuilt(b);
        ASSERT_NE(module, nullptr) << c.name;
        Mixer computing(44100, 576);
        Mixer firstForm(44100, 576);
        ASSERT_TRUE(computing.setModule(module.get()));
        ASSERT_TRUE(firstForm.setModule(module.get()));
        EXPECT_EQ(computing.computeLength(), referenceComputeLength(firstForm)) << c.name;
        EXPECT_EQ(runningArpeggioDifference(computing, firstForm), "") << c.name;
    }
}

} // namespace
} // namespace ombrel::test
