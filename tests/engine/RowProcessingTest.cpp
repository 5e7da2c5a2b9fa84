// SPDX-License-Identifier: MIT
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::test {
namespace {

constexpr int kExtended = 0xE;

// 2.04 cells carry a volume column; octave 4, note 1 is period 428, octave 3,
// note 1 is 856.
CellSpec note204(int octave, int note, int instrument, int volume = 0, int effect = 0, int param = 0) {
    // Instrument 0 and volume 0 mean that the cell has none, which is how the tests write a note
    // on its own.
    return {.instrument = instrument, .effect = effect, .param = param, .volume = volume, .octave = octave, .note = note};
}

DtmBuilder song204(int rows = 4, int tracks = 4) {
    DtmBuilder b;
    b.setTracks(tracks).setFormat204();
    // The two instruments differ in length and volume (64 and 30), so a test can tell which one
    // has been applied.
    b.addInstrument(loopingInstrument(4096, 64));
    b.addInstrument(loopingInstrument(2048, 30));
    b.addPattern(rows);
    return b;
}

const uint8_t* dataOf(const Engine& e, int instrument) {
    // Cells count instruments from 1, the module's array from 0, so the argument must be at least
    // 1.
    return e.module->instruments[instrument - 1].data.get();
}

TEST(RowProcessing, ANoteWithAnInstrumentStartsItAtItsVolume) {
    DtmBuilder b = song204();
    b.setCell(0, 0, 1, note204(3, 1, 2));
    Engine e(b);
    e.tick();
    const Voice& v = e.voice(1);
    EXPECT_EQ(v.currentSample.data, dataOf(e, 2));
    EXPECT_EQ(v.currentSample.period, 856);
    // Voice volumes are kept in 1/256 steps of the module's volume.
    EXPECT_EQ(v.currentSample.targetVolume, 30 * 256);
    EXPECT_EQ(v.currentSample.volume, 30 * 256); // applied at once after a trigger
    EXPECT_EQ(v.crossfadeState, 2);
    EXPECT_EQ(e.sequencer().channels[1].loadedInstrument, 2);
    EXPECT_EQ(e.sequencer().channels[1].notePeriod, 856);
    EXPECT_TRUE(v.rampVolumeChanges); // set again after the effect step
}

TEST(RowProcessing, VolumeColumnOverridesTheInstrumentsVolume) {
    DtmBuilder b = song204();
    b.setCell(0, 0, 0, note204(4, 1, 1, 20));
    Engine e(b);
    e.tick();
    // Without the column the target would be the instrument's 64 * 256.
    EXPECT_EQ(e.voice(0).currentSample.targetVolume, 20 * 256);
    EXPECT_EQ(e.voice(0).currentSample.period, 428);
}

TEST(RowProcessing, AnInstrumentWithoutANoteSelectsItForLaterNotes) {
    DtmBuilder b = song204();
    b.setCell(0, 0, 0, note204(4, 1, 1));
    // This cell has no note: it brings in the volume of instrument 2 at once, but its sample has
    // to wait for the note on row 2.
    b.setCell(0, 1, 0, {.instrument = 2});
    b.setCell(0, 2, 0, note204(3, 1, 0));
    Engine e(b);
    e.ticks(6);
    e.tick();
    const Voice& v = e.voice(0);
    EXPECT_EQ(v.currentSample.data, dataOf(e, 1)); // nothing started
    EXPECT_EQ(v.currentSample.targetVolume, 30 * 256);
    EXPECT_EQ(v.currentSample.rampState, 2); // nothing triggered: it ramps
    // Finishes row 1, so that the next tick processes row 2.
    e.ticks(5);
    e.tick();
    EXPECT_EQ(v.currentSample.data, dataOf(e, 2));
    EXPECT_EQ(v.currentSample.period, 856);
    EXPECT_EQ(v.currentSample.targetVolume, 30 * 256);
}

TEST(RowProcessing, ANoteWithoutAnInstrumentRestartsTheCurrentOneAndKeepsTheVolume) {
    DtmBuilder b = song204();
    b.setCell(0, 0, 0, note204(4, 1, 1, 0, 0xC, 40));
    b.setCell(0, 1, 0, note204(3, 1, 0));
    Engine e(b);
    e.ticks(6);
    Voice& v = e.voice(0);
    v.crossfadeState = 0;
    // A recognisable position, 1234 values in, shows below that the old sample moves to the fading
    // slot and carries on from there while the new one starts at 0.
    v.currentSample.position = 1234 * 4096;
    e.tick();
    EXPECT_EQ(v.currentSample.data, dataOf(e, 1));
    EXPECT_EQ(v.crossfadeState, 2);
    EXPECT_EQ(v.fadingSample.position, 1234 * 4096);
    EXPECT_EQ(v.currentSample.position, 0);
    EXPECT_EQ(v.currentSample.period, 856);
    // The volume is still the 40 set by row 0's effect, not the instrument's own 64.
    EXPECT_EQ(v.currentSample.targetVolume, 40 * 256);
}

TEST(RowProcessing, AnInstrumentBeyondTheCountVoidsTheNoteButNotTheVolumeColumn) {
    DtmBuilder b = song204();
    b.setCell(0, 0, 0, note204(4, 1, 1));
    // Instrument 9 does not exist: note and instrument are dropped, while volume 10 still applies
    // to the sample that goes on playing.
    b.setCell(0, 1, 0, note204(3, 1, 9, 10));
    Engine e(b);
    e.ticks(7);
    const Voice& v = e.voice(0);
    EXPECT_EQ(v.currentSample.data, dataOf(e, 1));
    EXPECT_EQ(v.currentSample.period, 428);
    EXPECT_EQ(v.currentSample.targetVolume, 10 * 256);
    EXPECT_EQ(e.sequencer().channels[0].instrument, 1);
}

TEST(RowProcessing, ANoteOnATrackThatNeverHadAnInstrumentPlaysNothing) {
    DtmBuilder b = song204();
    b.setCell(0, 0, 0, note204(3, 1, 0));
    Engine e(b);
    e.tick();
    EXPECT_EQ(e.voice(0).currentSample.data, nullptr);
    // The cell asks for 856, so 428 is the value the channel already had: the note is not even
    // recorded.
    EXPECT_EQ(e.sequencer().channels[0].notePeriod, 428);
}

TEST(RowProcessing, PortaToNoteRowsSetTheTargetButNotThePeriod) {
    DtmBuilder b = song204();
    b.setCell(0, 0, 0, note204(4, 1, 1));
    // Effects 3 and 5 both slide towards a note, so the cell's note becomes a target instead of
    // being played at once.
    b.setCell(0, 1, 0, note204(3, 1, 1, 0, 3, 0));
    b.setCell(0, 2, 0, note204(4, 1, 2, 0, 5, 0));
    Engine e(b);
    e.ticks(6);
    Voice& v = e.voice(0);
    v.crossfadeState = 0;
    e.tick();
    // Same instrument: no restart, no period change, new target.
    EXPECT_EQ(v.crossfadeState, 0);
    EXPECT_EQ(v.currentSample.period, 428);
    EXPECT_EQ(e.sequencer().channels[0].notePeriod, 856);
    e.ticks(5);
    e.tick();
    // A new instrument starts its sample but leaves the period to the effect.
    EXPECT_EQ(v.currentSample.data, dataOf(e, 2));
    EXPECT_EQ(v.crossfadeState, 2);
    EXPECT_EQ(e.sequencer().channels[0].notePeriod, 428);
}

TEST(RowProcessing, FinetuneAppliesToTheNotePeriod) {
    DtmBuilder b;
    b.setTracks(4);
    InstrumentSpec tuned = loopingInstrument();
    tuned.finetune = 0xF8; // low nibble 8: -8 eighths
    b.addInstrument(tuned);
    b.addPattern(2);
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1});
    b.setCell(0, 1, 0, {.period = 430});
    Engine e(b);
    e.tick();
    // Eight eighths down are one semitone: 428 * 2^(1/12) = 453.4, rounded to 453.
    EXPECT_EQ(e.voice(0).currentSample.period, 453);
    e.ticks(6);
    // The second note names no instrument but is still tuned by the current one: 430 becomes
    // 455.6, rounded to 456.
    EXPECT_EQ(e.voice(0).currentSample.period, 456);
}

TEST(RowProcessing, DelayedNoteWaitsForItsTick) {
    struct Case {
        int volumeColumn, param;
        // With 6 ticks a row the last tick is 5, so a delay of 7 never comes due. 0xC3 is no
        // delay, and its note starts on tick 0.
        int startTick; // -1: never within the row
    } cases[] = {{0, 0xD3, 3}, {20, 0xD3, 3}, {0, 0xD0, 0}, {0, 0xD2, 2}, {0, 0xD7, -1}, {0, 0xC3, 0}};
    for (const Case& c : cases) {
        DtmBuilder b = song204(2);
        b.setCell(0, 0, 0, note204(3, 1, 1, c.volumeColumn, kExtended, c.param));
        Engine e(b);
        for (int t = 0; t < 6; ++t) {
            e.tick();
            const Voice& v = e.voice(0);
            const bool started = c.startTick >= 0 && t >= c.startTick;
            EXPECT_EQ(v.currentSample.data != nullptr, started) << c.param << " tick " << t;
            // The volume column does not wait for the note: with column 20 and 0xD3, the target is
            // 20 * 256 from tick 0, although the sample only appears on tick 3. Without a column
            // the target stays 0 until the note starts at 64.
            const int volume = started ? (c.volumeColumn > 0 ? c.volumeColumn : 64) : c.volumeColumn;
            // EC3 cuts on tick 3.
            const int expected = c.param == 0xC3 && t >= 3 ? 0 : volume;
            EXPECT_EQ(v.currentSample.targetVolume, expected * 256) << c.param << " tick " << t;
            if (started) {
                EXPECT_EQ(v.currentSample.period, 856);
            }
        }
    }
}

TEST(RowProcessing, DelayWithoutANoteTriggersNothing) {
    DtmBuilder b = song204(2);
    b.setCell(0, 0, 0, note204(4, 1, 1));
    b.setCell(0, 1, 0, {.instrument = 2, .effect = kExtended, .param = 0xD1});
    Engine e(b);
    e.ticks(6);
    Voice& v = e.voice(0);
    v.crossfadeState = 0;
    // Runs the whole of row 1, past the tick the delay names, so a late trigger would show.
    e.ticks(6);
    EXPECT_EQ(v.crossfadeState, 0);
    EXPECT_EQ(v.currentSample.data, dataOf(e, 1));
}

InstrumentSpec stereoInstrument() {
    InstrumentSpec spec = loopingInstrument(4096);
    spec.stereo = true;
    return spec;
}

TEST(RowProcessing, StereoInstrumentPairsOntoTheNextVoiceFromAnEvenTrack) {
    struct Case {
        int tracks, track;
        bool paired;
    } cases[] = {{4, 2, true}, {4, 3, false}, {3, 2, false}, {4, 0, true}};
    for (const Case& c : cases) {
        DtmBuilder b;
        b.setTracks(c.tracks);
        b.addInstrument(stereoInstrument());
        b.addPattern(2);
        b.setCell(0, 0, c.track, {.period = 214, .instrument = 1});
        Engine e(b);
        e.tick();
        const Voice& first = e.voice(c.track);
        // The first side is marked as such even when no voice takes the second.
        EXPECT_EQ(first.currentSample.stereoSide, 1) << c.tracks << "/" << c.track;
        EXPECT_EQ(first.currentSample.period, 214);
        // For track 3 this is voice 4, which lies beyond the module's tracks but still exists in
        // the mixer.
        const Voice& next = e.voice(c.track + 1);
        if (c.paired) {
            EXPECT_EQ(next.currentSample.stereoSide, 2);
            EXPECT_EQ(next.currentSample.data, first.currentSample.data);
            EXPECT_EQ(next.currentSample.period, 214);
            EXPECT_EQ(e.sequencer().channels[c.track + 1].loadedInstrument, 1);
        } else {
            EXPECT_EQ(next.currentSample.data, nullptr) << c.tracks << "/" << c.track;
        }
    }
}

TEST(RowProcessing, RepeatedStereoNoteRestartsOnlyItsOwnVoice) {
    DtmBuilder b;
    b.setTracks(4);
    b.addInstrument(stereoInstrument());
    b.addPattern(2);
    b.setCell(0, 0, 0, {.period = 214, .instrument = 1});
    b.setCell(0, 1, 0, {.period = 428, .instrument = 1});
    Engine e(b);
    e.ticks(6);
    // Clears the state left by the first note, so that a restart of the second side would be
    // visible.
    e.voice(1).crossfadeState = 0;
    e.tick();
    EXPECT_EQ(e.voice(0).currentSample.period, 428);
    // The first note started both voices; the repeat leaves voice 1 at its old period, so the two
    // sides now play at different pitches.
    EXPECT_EQ(e.voice(1).currentSample.period, 214);
    EXPECT_EQ(e.voice(1).crossfadeState, 0);
}

TEST(RowProcessing, EffectsActOnTheirOwnTracksVoice) {
    // The second side on voice 1 follows track 1's cells, not track 0's.
    DtmBuilder b;
    b.setTracks(4);
    b.addInstrument(stereoInstrument());
    b.addPattern(2);
    b.setCell(0, 0, 0, {.period = 214, .instrument = 1, .effect = 0xC, .param = 0x30});
    b.setCell(0, 0, 1, {.effect = 0xC, .param = 0x10});
    Engine e(b);
    e.tick();
    // The parameters are plain volumes: 0x30 is 48 and 0x10 is 16.
    EXPECT_EQ(e.voice(0).currentSample.targetVolume, 0x30 * 256);
    EXPECT_EQ(e.voice(1).currentSample.targetVolume, 0x10 * 256);
}

TEST(RowProcessing, EndRunsOnlyWhenTheEffectNumberChanges) {
    DtmBuilder b = simpleSong(3);
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1, .effect = 4, .param = 0x4F});
    // Only the parameter differs from row 0; the effect number is still 4, so the vibrato goes on.
    b.setCell(0, 1, 0, {.effect = 4, .param = 0});
    b.setCell(0, 2, 0, {.period = 214, .instrument = 1});
    Engine e(b);
    e.ticks(6);
    e.tick();
    EXPECT_TRUE(e.sequencer().vibratoActive(0)); // no end between two 4xx rows
    e.ticks(5);
    e.tick();
    // 4 -> 0: the vibrato's end restored its base before the note came.
    EXPECT_FALSE(e.sequencer().vibratoActive(0));
    EXPECT_EQ(e.voice(0).currentSample.period, 214);
}

TEST(RowProcessing, LengthComputationLeavesItsStateInTheEffectObjects) {
    // At the end of the length run the arpeggio is still active, with base 214.
    // The song's first row then gets begin(0) on an active arpeggio, which
    // sets the cell's period (428) instead of the finetuned 425.
    DtmBuilder b;
    b.setTracks(4);
    InstrumentSpec tuned = loopingInstrument();
    tuned.finetune = 1;
    b.addInstrument(tuned);
    b.addPattern(2);
    b.setCell(0, 0, 0, {.period = 428, .instrument = 1});
    b.setCell(0, 1, 0, {.period = 214, .effect = 0, .param = 0x37});

    Engine withoutLength(b);
    withoutLength.tick();
    // The tuning of one eighth up applies here: 428 / 2^(1/96) = 424.9, rounded to 425.
    EXPECT_EQ(withoutLength.voice(0).currentSample.period, 425);

    Engine withLength(b);
    withLength.mixer.computeLength();
    // computeLength() leaves the sequencer stopped at the start of the song, so it has to be
    // started again before ticking.
    withLength.mixer.start();
    withLength.tick();
    EXPECT_EQ(withLength.voice(0).currentSample.period, 428);
}

} // namespace
} // namespace ombrel::test
