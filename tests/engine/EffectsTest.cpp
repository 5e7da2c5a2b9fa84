// SPDX-License-Identifier: MIT
#include "EngineHarness.h"

#include "sequencer/effects/ExtentedEffects.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::test {
namespace {

// The parameter's high nibble picks the sub-effect and the low one is its value: 0x93 is
// sub-effect 9 with value 3.
constexpr int kExtended = 0xE;

// A 4-track song at speed 6: instrument 1 (volume 40, finetune `finetune`)
// plays period 428 on track 0 in row 0; later rows are set by the test.
DtmBuilder noteThen(int rows = 4, int finetune = 0, int volume = 40) {
    DtmBuilder b;
    b.setTracks(4);
    // With 8192 one-byte values, sample offset 0x10 (4096) falls inside the sample and 0x40
    // (16384) beyond it.
    InstrumentSpec spec = loopingInstrument(8192, volume);
    spec.finetune = finetune;
    b.addInstrument(spec);
    b.addPattern(rows);
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1});
    return b;
}

using Ticks = std::vector<int>;

TEST(Arpeggio, CyclesThroughTheRowAndRestartsAtTheBaseOnTheNextRow) {
    DtmBuilder b = noteThen();
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 0, .param = 0x37});
    b.setCell(0, 1, 0, {.effect = 0, .param = 0x37});
    Engine e(b);
    // 0x37 raises the note by 3 and 7 semitones in turn: 428 / 2^(3/12) = 359.9 and 428 / 2^(7/12)
    // = 285.7, cut to 359 and 285.
    EXPECT_EQ(e.periods(0, 12), (Ticks{428, 359, 285, 428, 359, 285, 428, 359, 285, 428, 359, 285}));
}

TEST(Arpeggio, TheNextRowRestoresTheBase) {
    // Base 425 (428 under finetune +1). An empty cell returns to the base; a
    // note with an empty effect takes the cell's own period; another effect
    // number ends the arpeggio before its row's note.
    struct Case {
        CellSpec next;
        int period;
    } cases[] = {
        {{}, 425},
        {{.period = 214}, 214},
        {{.effect = 0xC, .param = 0x20}, 425},
        {{.period = 214, .effect = 0xC, .param = 0x20}, 213},
    };
    for (const Case& c : cases) {
        DtmBuilder b = noteThen(4, 1);
        b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 0, .param = 0x37});
        b.setCell(0, 1, 0, c.next);
        Engine e(b);
        e.ticks(6);
        // The row's last tick sounds the second offset (5 % 3 = 2). Were the voice already at 425,
        // the cases that expect 425 would prove nothing.
        ASSERT_NE(e.voice(0).currentSample.period, 425);
        e.tick();
        EXPECT_EQ(e.voice(0).currentSample.period, c.period) << c.next.period << " " << c.next.effect;
    }
}

TEST(Porta, UpAndDownSlideFromTheSecondTickAndForgetTheirSpeed) {
    struct Case {
        int effect;
        Ticks periods;
    } cases[] = {
        {1, {428, 423, 418, 413, 408, 403, 403, 403, 403, 403, 403, 403}},
        {2, {428, 433, 438, 443, 448, 453, 453, 453, 453, 453, 453, 453}},
    };
    // A row's first tick does not slide, so five of six ticks move the period: 428 - 5 * 5 = 403.
    // Parameter 0 in row 1 does not reuse the 5.
    for (const Case& c : cases) {
        DtmBuilder b = noteThen();
        b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = c.effect, .param = 5});
        b.setCell(0, 1, 0, {.effect = c.effect, .param = 0});
        Engine e(b);
        EXPECT_EQ(e.periods(0, 12), c.periods) << c.effect;
    }
}

TEST(Porta, ToNoteLandsExactlyAndThenLeavesThePeriodAlone) {
    DtmBuilder b = noteThen(4);
    b.setCell(0, 1, 0, {.period = 404, .effect = 3, .param = 7});
    b.setCell(0, 2, 0, {.period = 428, .effect = 3, .param = 0});
    b.setCell(0, 3, 0, {.period = 404, .effect = 5, .param = 0});
    Engine e(b);
    e.ticks(6);
    // The last step is cut short at the target, as 407 - 7 = 400 would pass 404.
    EXPECT_EQ(e.periods(0, 5), (Ticks{428, 421, 414, 407, 404}));
    // No further period call once the target is reached.
    e.voice(0).currentSample.step = 1;
    // The period would read 404 even if it were set again, so the step of 1 serves as a marker
    // that must survive the tick.
    e.tick();
    EXPECT_EQ(e.voice(0).currentSample.step, 1);
    // Parameter 0 keeps the remembered speed; effect 5 always uses it.
    EXPECT_EQ(e.periods(0, 6), (Ticks{404, 411, 418, 425, 428, 428}));
    EXPECT_EQ(e.periods(0, 6), (Ticks{428, 421, 414, 407, 404, 404}));
}

TEST(Porta, ToNoteWithoutARememberedSpeedDoesNothing) {
    DtmBuilder b = noteThen();
    b.setCell(0, 1, 0, {.period = 214, .effect = 3, .param = 0});
    Engine e(b);
    e.ticks(6);
    EXPECT_EQ(e.periods(0, 6), (Ticks{428, 428, 428, 428, 428, 428}));
    EXPECT_EQ(e.sequencer().channels[0].notePeriod, 214);
}

TEST(Vibrato, ValuesTickByTickAndThePositionCarriesOver) {
    DtmBuilder b = noteThen();
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 4, .param = 0x4F});
    b.setCell(0, 1, 0, {.effect = 4, .param = 0});
    Engine e(b);
    // 0x4F is speed 4 and depth 15. After the first tick the wave is read at entries 0, 4, 8, 12
    // and 16; entry 4 is 97, and 428 + 97 * 15 / 128 = 439.4 gives 439.
    EXPECT_EQ(e.periods(0, 6), (Ticks{428, 428, 439, 449, 455, 457}));
    // Entries 20, 24, ..., 40: 235, 180, 97, 0, -97, -180.
    EXPECT_EQ(e.periods(0, 6), (Ticks{455, 449, 439, 428, 416, 406}));
}

TEST(Vibrato, ANoteOnAContinuedVibratoRestartsTheWaveAtTheNewPeriod) {
    DtmBuilder b = noteThen();
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 4, .param = 0x4F});
    b.setCell(0, 1, 0, {.period = 214, .effect = 4, .param = 0});
    Engine e(b);
    e.ticks(6);
    // The row's first tick already reads entry 0, so the swing of 11 shows on the second tick, one
    // earlier than in a fresh vibrato.
    EXPECT_EQ(e.periods(0, 3), (Ticks{214, 225, 235}));
}

TEST(Vibrato, ANibbleOfZeroKeepsTheRememberedValue) {
    DtmBuilder b = noteThen();
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 4, .param = 0x4F});
    b.setCell(0, 1, 0, {.effect = 4, .param = 0x20});
    b.setCell(0, 2, 0, {.effect = 4, .param = 0x03});
    Engine e(b);
    // The seventh tick is the first of row 1, where 0x20 changes the speed alone; six ticks later
    // 0x03 changes the depth alone.
    e.ticks(7);
    EXPECT_EQ(e.sequencer().vibratoSpeed(0), 2);
    EXPECT_EQ(e.sequencer().vibratoDepth(0), 15);
    e.ticks(6);
    EXPECT_EQ(e.sequencer().vibratoSpeed(0), 2);
    EXPECT_EQ(e.sequencer().vibratoDepth(0), 3);
}

TEST(Vibrato, EffectSixContinuesTheWaveFromTheRestoredPeriod) {
    DtmBuilder b = noteThen();
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 4, .param = 0x4F});
    b.setCell(0, 1, 0, {.effect = 6, .param = 0x00});
    Engine e(b);
    e.ticks(6);
    // 4 -> 6 ends the vibrato (back to 428); begin(0) starts it again there
    // without a step; the position goes on from 20.
    EXPECT_EQ(e.periods(0, 3), (Ticks{428, 455, 449}));
}

TEST(Tremolo, SwingsTheVolumeAndRestoresItsStart) {
    DtmBuilder b = noteThen(4, 0, 32);
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 7, .param = 0x4F});
    Engine e(b);
    // The same depth swings twice as far as in the vibrato: 32 + 97 * 15 / 64 = 54.7 gives 54.
    // Entry 8 would give 74 and is held at 64.
    EXPECT_EQ(e.volumes(0, 6), (Ticks{32, 32, 54, 64, 64, 64}));
    // The empty row 1 ends the tremolo on its first tick.
    e.tick();
    EXPECT_EQ(e.voice(0).currentSample.targetVolume, 32 * 256);
    EXPECT_FALSE(e.sequencer().tremoloActive(0));
}

TEST(VolumeSlide, SlidesOnEveryTickButTheFirstWithinZeroToSixtyFour) {
    struct Case {
        int effect, param;
        Ticks volumes;
    } cases[] = {
        {0xA, 0x0F, {40, 25, 10, 0, 0, 0}}, {0xA, 0xF0, {40, 55, 64, 64, 64, 64}},
        {0xA, 0xFF, {40, 40, 40, 40, 40, 40}}, {0xA, 0x00, {40, 40, 40, 40, 40, 40}},
        {0xA, 0x30, {40, 43, 46, 49, 52, 55}}, {5, 0x0F, {40, 25, 10, 0, 0, 0}},
        {6, 0x20, {40, 42, 44, 46, 48, 50}},
    };
    // The high nibble slides up and the low one down: 0x0F takes 40 to 25, 10 and then 0 instead
    // of -5. Effects 5 and 6 run here with no earlier portamento or vibrato, and their volume
    // slide works all the same.
    for (const Case& c : cases) {
        DtmBuilder b = noteThen();
        b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = c.effect, .param = c.param});
        Engine e(b);
        EXPECT_EQ(e.volumes(0, 6), c.volumes) << c.effect << " " << c.param;
    }
}

TEST(SetVolume, ClampsToSixtyFour) {
    for (const auto& [param, volume] : {std::pair{0x20, 32}, std::pair{0x40, 64}, std::pair{0xFF, 64}, std::pair{0, 0}}) {
        DtmBuilder b = noteThen();
        b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 0xC, .param = param});
        Engine e(b);
        e.tick();
        // Target volumes count in 1/256 steps. This comparison is exact, whereas volumes() drops
        // the fraction.
        EXPECT_EQ(e.voice(0).currentSample.targetVolume, volume * 256) << param;
    }
}

TEST(Panning, ActsOnlyForAPanoramicModule) {
    struct Case {
        bool panoramic;
        int param, left, right;
    } cases[] = {
        {false, 0x80, 256, 76}, {true, 0x80, 256, 256}, {true, 0x00, 256, 76}, {true, 0xFF, 76, 256},
    };
    // Gains of 256 and 76 are what track 0 has without the effect, so the first case shows 0x80
    // being ignored. In a panoramic module the same 0x80 gives both sides 256.
    for (const Case& c : cases) {
        DtmBuilder b = noteThen();
        b.setPanoramic(c.panoramic);
        b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 8, .param = c.param});
        Engine e(b);
        e.tick();
        EXPECT_EQ(e.voice(0).leftGain, c.left) << c.panoramic << " " << c.param;
        EXPECT_EQ(e.voice(0).rightGain, c.right) << c.panoramic << " " << c.param;
    }
}

TEST(SampleOffset, MovesOnlyWithANote) {
    DtmBuilder b = noteThen();
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 9, .param = 0x10});
    b.setCell(0, 1, 0, {.effect = 9, .param = 0x08});
    b.setCell(0, 2, 0, {.period = 428, .effect = 9, .param = 0x40}); // beyond 8192 bytes
    Engine e(b);
    e.tick();
    // 0x10 means 16 * 256 = 4096 bytes, here one sample each, and positions count 1/4096 of a
    // sample.
    EXPECT_EQ(e.voice(0).currentSample.position, int64_t{4096} * 4096);
    e.ticks(5);
    // Row 1 has the effect but no note, so this marker must survive its first tick.
    e.voice(0).currentSample.position = 77;
    e.tick();
    EXPECT_EQ(e.voice(0).currentSample.position, 77);
    e.ticks(5);
    e.tick();
    EXPECT_EQ(e.voice(0).currentSample.position, 0);
}

TEST(SampleOffset, HalvesForSixteenBitSamples) {
    DtmBuilder b;
    b.setTracks(4);
    b.addInstrument(InstrumentSpec::from16(std::vector<int16_t>(8192, 100)));
    b.addPattern(2);
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 9, .param = 0x10});
    Engine e(b);
    e.tick();
    // The offset still counts bytes: 4096 of them are 2048 two-byte samples.
    EXPECT_EQ(e.voice(0).currentSample.position, int64_t{2048} * 4096);
}

TEST(Speed, SetsSpeedOrTempo) {
    struct Case {
        int param, speed;
        double tickRate;
    } cases[] = {{0x00, 1, 50.0}, {0x1F, 31, 50.0}, {0x20, 6, 12.8}, {0x7D, 6, 50.0}, {0x03, 3, 50.0}};
    // Parameters below 0x20 set the speed, 0 being taken as 1, and must leave the song's 40 ticks
    // per second alone. From 0x20 they set the tempo: 32 * 2 / 5 = 12.8 ticks per second.
    for (const Case& c : cases) {
        DtmBuilder b = noteThen();
        b.setTempo(100); // 40 ticks per second
        b.setCell(0, 0, 3, {.effect = 0xF, .param = c.param});
        Engine e(b);
        e.tick();
        EXPECT_EQ(e.sequencer().speed, c.speed) << c.param;
        EXPECT_DOUBLE_EQ(e.mixer.tickRate, c.param >= 0x20 ? c.tickRate : 40.0) << c.param;
    }
}

// The ticks of the next `count` on which the track's sample was restarted.
Ticks restarts(Engine& e, int track, int count) {
    Ticks result;
    // Each tick starts from a marker position. The tick alone plays no sample, so a position of 0
    // afterwards means a restart; a start at a sample offset would not be counted. Tick 0 is the
    // next tick of the song, whichever row that is in.
    for (int t = 0; t < count; ++t) {
        e.voice(track).currentSample.position = 777 * 4096;
        e.tick();
        if (e.voice(track).currentSample.position == 0) {
            result.push_back(t);
        }
    }
    return result;
}

TEST(Retrigger, RestartsEveryIntervalTicks) {
    struct Case {
        int param;
        bool delayRow;
        Ticks restarted;
    } cases[] = {{0x93, false, {3}}, {0x93, true, {3, 6, 9}}, {0x90, false, {}}, {0x91, false, {1, 2, 3, 4, 5}}};
    for (const Case& c : cases) {
        DtmBuilder b = noteThen();
        b.setCell(0, 1, 0, {.effect = kExtended, .param = c.param});
        // The delay on track 1 stretches row 1 to twelve ticks. The interval count runs on through
        // them; begun anew at tick 6, it would give 3 and 9 without the 6.
        if (c.delayRow) {
            b.setCell(0, 1, 1, {.effect = kExtended, .param = 0xE1});
        }
        Engine e(b);
        e.ticks(6);
        EXPECT_EQ(restarts(e, 0, c.delayRow ? 12 : 6), c.restarted) << c.param;
        EXPECT_EQ(e.voice(0).currentSample.period, 428);
        EXPECT_EQ(e.voice(0).currentSample.targetVolume, 40 * 256);
    }
}

TEST(Retrigger, ANoteCutRowEndsTheRestarts) {
    DtmBuilder b = noteThen();
    b.setCell(0, 1, 0, {.effect = kExtended, .param = 0x93});
    b.setCell(0, 2, 0, {.effect = kExtended, .param = 0xC2});
    Engine e(b);
    // Rows 0 and 1 pass first. Tick 0 of row 2 then goes to restarts() and ticks 1 to 5 to
    // volumes(), so the cut on tick 2 shows as the second value.
    e.ticks(12);
    EXPECT_EQ(restarts(e, 0, 1), Ticks{});
    EXPECT_EQ(e.volumes(0, 5), (Ticks{40, 0, 0, 0, 0}));
    EXPECT_EQ(restarts(e, 0, 6), Ticks{});
}

TEST(NoteCut, SilencesOnItsTick) {
    struct Case {
        int param;
        Ticks volumes;
    } cases[] = {{0xC0, {0, 0, 0, 0, 0, 0}}, {0xC3, {40, 40, 40, 0, 0, 0}}, {0xC9, {40, 40, 40, 40, 40, 40}}};
    // 0xC9 names tick 9, which a six-tick row does not reach, so the volume stays.
    for (const Case& c : cases) {
        DtmBuilder b = noteThen();
        b.setCell(0, 1, 0, {.effect = kExtended, .param = c.param});
        Engine e(b);
        e.ticks(6);
        EXPECT_EQ(e.volumes(0, 6), c.volumes) << c.param;
        EXPECT_NE(e.voice(0).currentSample.data, nullptr); // the sample plays on
    }
}

TEST(FineSlides, ActOnceOnTheFirstTickOfEachRow) {
    struct Case {
        int param, period, volume;
    } cases[] = {{0x13, 425, 40}, {0x23, 431, 40}, {0xA3, 428, 43}, {0xB3, 428, 37},
                 {0x10, 428, 40}, {0x20, 428, 40}, {0xA0, 428, 40}, {0xB0, 428, 40}};
    for (const Case& c : cases) {
        DtmBuilder b = noteThen();
        b.setCell(0, 1, 0, {.effect = kExtended, .param = c.param});
        b.setCell(0, 2, 0, {.effect = kExtended, .param = c.param});
        Engine e(b);
        e.ticks(6);
        // Round brackets make six copies of the period; braces would make a list of the two values
        // 6 and the period.
        EXPECT_EQ(e.periods(0, 6), Ticks(6, c.period)) << c.param;
        EXPECT_EQ(e.voice(0).currentSample.targetVolume, c.volume * 256) << c.param;
        e.tick();
        EXPECT_EQ(e.voice(0).currentSample.period, 428 + 2 * (c.period - 428)) << c.param;
        EXPECT_EQ(e.voice(0).currentSample.targetVolume, (40 + 2 * (c.volume - 40)) * 256) << c.param;
    }
}

TEST(ExtendedEffects, SubNumbersWithoutAnEffectDoNothing) {
    for (int sub : {0x0, 0x3, 0x4, 0x5, 0x7, 0x8, 0xF}) {
        DtmBuilder b = noteThen();
        b.setCell(0, 1, 0, {.effect = kExtended, .param = (sub << 4) | 5});
        Engine e(b);
        e.ticks(6);
        EXPECT_EQ(restarts(e, 0, 6), Ticks{}) << sub;
        const Voice& v = e.voice(0);
        EXPECT_EQ(v.currentSample.period, 428) << sub;
        EXPECT_EQ(v.currentSample.targetVolume, 40 * 256) << sub;
        EXPECT_EQ(v.leftGain, 256) << sub;
        EXPECT_EQ(e.sequencer().speed, 6) << sub;
        // After twelve ticks this already names the row to come, so 2 means that row 1 was neither
        // held nor repeated.
        EXPECT_EQ(e.sequencer().row, 2) << sub;
        EXPECT_EQ(e.mixer.tickRate, 50.0) << sub;
    }
}

TEST(ExtendedEffects, DispatchFollowsTheLastExtendedRow) {
    // The cast is unchecked, so slot 0xE of channel 0 must hold an ExtentedEffects.
    auto dispatcher = [](Engine& e) -> ExtentedEffects& {
        return static_cast<ExtentedEffects&>(*e.sequencer().channels[0].effects[kExtended]);
    };
    DtmBuilder b = noteThen();
    b.setCell(0, 1, 0, {.effect = kExtended, .param = 0x93});
    b.setCell(0, 2, 0, {.effect = kExtended, .param = 0xC5});
    Engine e(b);
    e.ticks(7);
    EXPECT_EQ(dispatcher(e).current, 9);
    e.ticks(6);
    EXPECT_EQ(dispatcher(e).current, 12);
}

// The sequencer skips the later ticks of an effect that is idle in its row;
// the same effect object started by the next row acts on that row's ticks.
TEST(LaterTicks, AnEffectIdleInOneRowActsWhenTheNextRowStartsIt) {
    {
        // An empty cell leaves the arpeggio idle; the next row starts it.
        DtmBuilder b = noteThen();
        b.setCell(0, 2, 0, {.effect = 0, .param = 0x37});
        Engine e(b);
        e.ticks(12);
        EXPECT_EQ(e.periods(0, 6), (Ticks{428, 359, 285, 428, 359, 285}));
    }
    {
        // A fine slide acts on the first tick only; the note cut after it
        // goes to the same extended effect and cuts on its tick.
        DtmBuilder b = noteThen();
        b.setCell(0, 1, 0, {.effect = kExtended, .param = 0x13});
        b.setCell(0, 2, 0, {.effect = kExtended, .param = 0xC2});
        Engine e(b);
        e.ticks(12);
        // The slide in row 1 moved the period and not the volume, so 40 holds until the cut on
        // tick 2.
        EXPECT_EQ(e.volumes(0, 6), (Ticks{40, 40, 0, 0, 0, 0}));
    }
}

} // namespace
} // namespace ombrel::test
