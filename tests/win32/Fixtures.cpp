// SPDX-License-Identifier: MIT
#include "Fixtures.h"

#include "support/DtmBuilder.h"
#include "support/IcePacker.h"

#include <cmath>

namespace ombrel::wintest {

namespace {

using test::CellSpec;
using test::DtmBuilder;
using test::InstrumentSpec;

constexpr double kPi = 3.14159265358979323846;

InstrumentSpec squareWave8() {
    std::vector<int8_t> samples;
    // One cycle of 64 samples, half high and half low. The loop spans it whole, so the note
    // sustains.
    for (int i = 0; i < 64; ++i) {
        samples.push_back(static_cast<int8_t>(i < 32 ? 90 : -90));
    }
    InstrumentSpec spec = InstrumentSpec::from8(samples);
    spec.name = "square";
    spec.loopStart = 0;
    spec.loopLength = 64;
    return spec;
}

InstrumentSpec sineWave16() {
    std::vector<int16_t> samples;
    for (int i = 0; i < 256; ++i) {
        // A period is 64 samples, so the 256 hold four full cycles and the end meets the start
        // without a step.
        samples.push_back(
            static_cast<int16_t>(std::lround(20000.0 * std::sin(i * 2.0 * kPi / 64.0))));
    }
    InstrumentSpec spec = InstrumentSpec::from16(samples);
    spec.name = "sine";
    spec.bits = 16;
    spec.volume = 48;
    spec.loopStart = 0;
    spec.loopLength = 256;
    return spec;
}

InstrumentSpec decayingNoise8() {
    std::vector<int8_t> samples;
    // A fixed seed and wrapping unsigned arithmetic make the noise the same on each run.
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        int amplitude = 120 - i * 120 / 2000;
        // The subtraction may wrap, and the cast to int brings it back to -100..100. The amplitude
        // falls from 120 to 1, so the product stays within -120..120 and fits eight bits.
        samples.push_back(
            static_cast<int8_t>(static_cast<int>((seed >> 16) % 201u - 100u) * amplitude / 100));
    }
    InstrumentSpec spec = InstrumentSpec::from8(samples);
    spec.name = "noise";
    return spec;
}

std::vector<uint8_t> shortTune() {
    DtmBuilder b;
    // At speed 6 and tempo 125 a row lasts 6 ticks of 20 ms, so two patterns of 16 rows play for
    // 3.84 seconds.
    b.setName(kShortTitle).setTracks(4).setSpeed(6).setTempo(125);
    int square = b.addInstrument(squareWave8());
    int sine = b.addInstrument(sineWave16());
    int noise = b.addInstrument(decayingNoise8());
    const int melody[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int p = 0; p < 2; ++p) {
        int pattern = b.addPattern(16);
        for (int row = 0; row < 16; row += 2) {
            // The second pattern starts one note later and wraps: its row 14 takes index (7 + 1) %
            // 8 = 0, period 428.
            b.setCell(pattern, row, 0, {.period = melody[(row / 2 + p) % 8], .instrument = square});
        }
        b.setCell(pattern, 0, 1, {.period = 856, .instrument = sine, .effect = 0x4, .param = 0x46});
        b.setCell(pattern, 8, 1, {.period = 640, .instrument = sine, .effect = 0xA, .param = 0x02});
        for (int row = 0; row < 16; row += 4) {
            b.setCell(pattern, row, 2, {.period = 214, .instrument = noise});
        }
        b.setCell(pattern, 4, 3,
                  {.period = 428, .instrument = square, .effect = 0x0, .param = 0x47});
        // No period and no instrument: the effect alone acts, setting the volume of the note
        // already sounding to 16.
        b.setCell(pattern, 12, 3, {.period = 0, .instrument = 0, .effect = 0xC, .param = 0x10});
    }
    b.setTrackPan(0, 40);
    b.setTrackPan(3, 140);
    return b.build();
}

std::vector<uint8_t> infoSong() {
    DtmBuilder b;
    b.setName(kInfoTitle).setTracks(4).setFormat204(true).setPanoramic(true).setSpeed(3);
    int sine = b.addInstrument(sineWave16());
    int square = b.addInstrument(squareWave8());
    for (int p = 0; p < 10; ++p) {
        int pattern = b.addPattern(4);
        b.setCell(
            pattern, 0, p % 4,
            {.instrument = p % 2 == 0 ? sine : square, .volume = 40, .octave = 3, .note = 1 + p});
    }
    // Patterns 3 and 4 come twice, so the number of positions (12) differs from the number of
    // patterns (10).
    b.setOrder({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3, 4});
    return b.build();
}

std::vector<uint8_t> wideSong() {
    DtmBuilder b;
    b.setName("Too many tracks").setTracks(33);
    int square = b.addInstrument(squareWave8());
    int pattern = b.addPattern(4);
    // Tracks count from zero, so this note sits on the last of the 33.
    b.setCell(pattern, 0, 32, {.period = 428, .instrument = square});
    return b.build();
}

std::vector<uint8_t> textBytes(const char* text) {
    std::vector<uint8_t> bytes;
    for (const char* c = text; *c != '\0'; ++c) {
        bytes.push_back(static_cast<uint8_t>(*c));
    }
    return bytes;
}

} // namespace

std::vector<Fixture> buildFixtures() {
    // Built once, so the plain and the packed fixture hold the same image.
    std::vector<uint8_t> tune = shortTune();
    return {
        {kShortFixture, tune},
        {kPackedFixture, test::icePack(tune)},
        {kInfoFixture, infoSong()},
        {kNotModuleFixture, textBytes("This is a text file, not a tracker module.\n")},
        {kEmptyFixture, {}},
        {kWideFixture, wideSong()},
    };
}

} // namespace ombrel::wintest
