// SPDX-License-Identifier: MIT
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

// Binds, times and renders a few seconds of a module; the sanitizer builds
// catch any read or write outside the module's and the engine's arrays.
void playBriefly(const DtmBuilder& builder) {
    auto module = loadBuilt(builder);
    // A fatal assertion leaves only this function, so the caller's loop goes on with its next
    // case.
    ASSERT_NE(module, nullptr);
    Mixer mixer(44100, 576);
    ASSERT_TRUE(mixer.setModule(module.get()));
    const double length = mixer.computeLength();
    EXPECT_GE(length, 0.0);
    EXPECT_LE(length, kMaxSongMs + 1000.0);
    mixer.start();
    std::vector<int16_t> block(2 * 576);
    for (int i = 0; i < 400; ++i) {
        // The size is in bytes: 576 frames of two 16-bit values are 2304. The 400 calls cover
        // 230400 frames, about 5.2 seconds.
        mixer.render(block.data(), 576 * 4);
    }
    mixer.stop();
    // stop() has unbound the module, so it must be bound again before the second run.
    ASSERT_TRUE(mixer.setModule(module.get()));
    mixer.start();
    mixer.setMixRate(2756);
    for (int i = 0; i < 400; ++i) {
        mixer.renderSilent(144);
    }
}

// Every effect with every kind of parameter, on every track, with notes.
void fillWithEverything(DtmBuilder& b, int pattern, int rows, int tracks, int instruments) {
    for (int row = 0; row < rows; ++row) {
        for (int t = 0; t < tracks; ++t) {
            // 3 and 16 share no factor, so 16 rows give a track each of the 16 effect numbers
            // once.
            const int effect = (row * 3 + t) % 16;
            const int param = (row * 53 + t * 29) & 0xFF;
            const int period = (row + t) % 3 == 0 ? 40 + (row * 97 + t * 13) % 4000 : 0;
            // Instrument numbers run from 0 (none) to one past the last. With two instruments, row
            // 1 of track 2 gets period 163, instrument 3 (which does not exist), effect 5 and
            // parameter 0x6F.
            b.setCell(pattern, row, t, {.period = period, .instrument = (row + t) % (instruments + 2), .effect = effect, .param = param});
        }
    }
}

TEST(HostileModules, PlayWithoutLeavingTheirArrays) {
    struct Case {
        std::string name;
        std::function<void(DtmBuilder&)> build;
    };
    const std::vector<Case> cases = {
        {"odd stereo 16-bit samples on 32 tracks",
         [](DtmBuilder& b) {
             b.setTracks(32);
             // 333 values do not divide into stereo pairs, and the odd loop start and length do
             // not fall on pair boundaries either.
             InstrumentSpec s = InstrumentSpec::from16(std::vector<int16_t>(333, 12345));
             s.stereo = true;
             s.loopStart = 3;
             s.loopLength = 301;
             b.addInstrument(s);
             InstrumentSpec m = InstrumentSpec::from8(std::vector<int8_t>(77, -100));
             m.stereo = true;
             b.addInstrument(m);
             b.addPattern(16);
             fillWithEverything(b, 0, 16, 32, 2);
         }},
        {"lengths beyond the sample bytes",
         [](DtmBuilder& b) {
             InstrumentSpec s = InstrumentSpec::from8(std::vector<int8_t>(100, 50));
             // The loop lies within the claimed length but runs far beyond the 100 bytes that are
             // there.
             s.length = 100000;
             s.loopStart = 10;
             s.loopLength = 99000;
             b.addInstrument(s);
             InstrumentSpec w = InstrumentSpec::from16(std::vector<int16_t>(10, 50));
             w.length = 5000;
             b.addInstrument(w);
             b.addPattern(16);
             fillWithEverything(b, 0, 16, 4, 2);
         }},
        {"instruments without data and odd bit depths",
         [](DtmBuilder& b) {
             InstrumentSpec none = InstrumentSpec::from8(std::vector<int8_t>(100, 50));
             none.writeData = false;
             b.addInstrument(none);
             InstrumentSpec odd = InstrumentSpec::from8(std::vector<int8_t>(100, 50));
             odd.bits = 12;
             b.addInstrument(odd);
             b.addPattern(16);
             fillWithEverything(b, 0, 16, 4, 2);
         }},
        {"extreme sample rates",
         [](DtmBuilder& b) {
             // Zero and -5 are not playable rates, and the largest int overflows a 32-bit product
             // with any factor above 1.
             for (int rate : {0, 1, 200000, 0x7FFFFFFF, -5}) {
                 InstrumentSpec s = loopingInstrument(300);
                 s.sampleRate = rate;
                 b.addInstrument(s);
             }
             b.addPattern(16);
             fillWithEverything(b, 0, 16, 4, 5);
         }},
        {"breaks into empty and missing patterns",
         [](DtmBuilder& b) {
             b.addInstrument(loopingInstrument(300));
             b.addPattern(4);
             // Only pattern 0 is added, so the entries 9 and 200 name patterns that do not exist.
             b.setOrder({0, 9, 200, 0}, 3);
             // The pattern has four rows, so this break asks for a row far beyond its end.
             b.setCell(0, 1, 0, {.effect = 0xD, .param = 0x99});
             b.setCell(0, 2, 1, {.effect = 0xB, .param = 2});
             b.setCell(0, 2, 2, {.effect = 0xD, .param = 0x12});
             b.setCell(0, 3, 3, {.effect = 0xE, .param = 0x6F});
         }},
        {"loops with delays at the slowest tempo",
         [](DtmBuilder& b) {
             b.setTempo(32).setSpeed(31);
             b.addInstrument(loopingInstrument(300));
             b.addPattern(8);
             b.setCell(0, 0, 0, {.effect = 0xE, .param = 0x60});
             b.setCell(0, 7, 0, {.effect = 0xE, .param = 0x6F});
             // The delay shares the last row with the loop command, so repeating the row and
             // jumping back have to work together without looping forever.
             b.setCell(0, 7, 1, {.effect = 0xE, .param = 0xEF});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DtmBuilder b;
        b.setTracks(4);
        c.build(b);
        playBriefly(b);
    }
}

TEST(HostileModules, A2_04SongWithEveryEffectPlays) {
    DtmBuilder b;
    b.setTracks(8).setFormat204().setPanoramic(true);
    b.addInstrument(loopingInstrument(1000));
    b.addInstrument(InstrumentSpec::from16(std::vector<int16_t>(999, -7)));
    b.addPattern(64);
    for (int row = 0; row < 64; ++row) {
        for (int t = 0; t < 8; ++t) {
            // Cells of this format give octave and note instead of a period. Instrument 3 comes up
            // although there are only two, and note 0 leaves cells without a note.
            b.setCell(0, row, t,
                      {.instrument = (row + t) % 4, .effect = (row + 2 * t) % 16, .param = (row * 31 + t) & 0xFF,
                       .volume = (row * 5 + t) % 64, .octave = (row + t) % 8, .note = (row * 7 + t) % 13});
        }
    }
    playBriefly(b);
}

} // namespace
} // namespace ombrel::test
