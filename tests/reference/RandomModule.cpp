// SPDX-License-Identifier: MIT
#include "reference/RandomModule.h"

#include "support/DtmBuilder.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ombrel::test {

namespace {

constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

class Dice {
public:
    explicit Dice(uint64_t seed) : engine_(seed) {}

    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    template <size_t N>
    int oneOf(const int (&values)[N]) {
        return values[between(0, static_cast<int>(N) - 1)];
    }

private:
    std::mt19937_64 engine_;
};

// Sample values: a mix of a tone and noise, sometimes at full scale.
std::vector<int> randomWave(Dice& dice, int count, int amplitude) {
    std::vector<int> values(static_cast<size_t>(count));
    const double cycle = dice.between(2, 200);
    const bool noisy = dice.chance(0.5);
    for (int i = 0; i < count; ++i) {
        double v = amplitude * std::sin(2.0 * 3.14159265358979 * i / cycle);
        if (noisy) {
            v += dice.between(-amplitude, amplitude) / 2.0;
        }
        values[static_cast<size_t>(i)] = std::clamp(static_cast<int>(v), -amplitude - 1, amplitude);
    }
    if (dice.chance(0.2)) {
        // Extremes, to reach the limits of the interpolation and the sums.
        for (int i = 0; i < count; ++i) {
            values[static_cast<size_t>(i)] = (i / dice.between(1, 4)) % 2 ? amplitude : -amplitude - 1;
        }
    }
    return values;
}

InstrumentSpec randomInstrument(Dice& dice) {
    const int bitsRoll = dice.between(0, 99);
    const int bits = bitsRoll < 50 ? 8 : bitsRoll < 96 ? 16 : 12;
    const bool stereo = dice.chance(0.3);
    const int sizeRoll = dice.between(0, 9);
    int values = sizeRoll < 2 ? dice.between(1, 16) : sizeRoll < 7 ? dice.between(16, 600) : dice.between(600, 8000);
    if (stereo) {
        values += values % 2;
    }

    InstrumentSpec ins;
    if (bits == 16) {
        std::vector<int16_t> samples;
        for (int v : randomWave(dice, values, 32767)) {
            samples.push_back(static_cast<int16_t>(v));
        }
        ins = InstrumentSpec::from16(samples);
    } else {
        std::vector<int8_t> samples;
        for (int v : randomWave(dice, values, 127)) {
            samples.push_back(static_cast<int8_t>(v));
        }
        ins = InstrumentSpec::from8(samples);
        ins.bits = bits;
    }
    ins.stereo = stereo;
    ins.volume = dice.chance(0.9) ? dice.between(0, 64) : dice.between(65, 255);
    ins.finetune = dice.between(0, 15);
    ins.sampleRate = dice.chance(0.5) ? 8363 : dice.oneOf({4000, 11025, 16000, 22050, 44100, 48000, 1000, 65000});
    if (dice.chance(0.1)) {
        ins.sampleRate = dice.between(100, 99000);
    }

    const int bytes = static_cast<int>(ins.bytes.size());
    const int loopRoll = dice.between(0, 9);
    if (loopRoll < 4) {
        ins.loopStart = 0;
        ins.loopLength = 0;
    } else {
        // Loop start in bytes; loop length in bytes (8-bit) or values (16-bit).
        const int unit = bits == 16 ? 2 : 1;
        ins.loopStart = dice.between(0, bytes);
        if (dice.chance(0.7)) {
            ins.loopStart -= ins.loopStart % (unit * (stereo ? 2 : 1));
        }
        const int room = (bytes - ins.loopStart) / unit;
        ins.loopLength = loopRoll == 4 ? dice.between(0, 3) : dice.between(0, std::max(room + 4, 1));
    }
    return ins;
}

CellSpec randomCell(Dice& dice, bool format204, int instruments, double noteChance, double effectChance) {
    CellSpec cell;
    if (dice.chance(noteChance)) {
        if (format204) {
            cell.octave = dice.between(0, 8);
            cell.note = dice.between(0, 12);
        } else {
            cell.period = dice.chance(0.8) ? dice.oneOf(kPeriods) : dice.between(1, 4095);
        }
        const int roll = dice.between(0, 99);
        cell.instrument = roll < 75 ? dice.between(1, instruments) : roll < 80 ? instruments + 1 : 0;
    } else if (dice.chance(0.1)) {
        cell.instrument = dice.between(1, instruments);
    }
    if (format204 && dice.chance(0.3)) {
        cell.volume = dice.between(0, 63);
    }
    if (dice.chance(effectChance)) {
        cell.effect = dice.between(0, 15);
        cell.param = dice.between(0, 255);
        switch (cell.effect) {
        case 0x9: // sample offset: mostly inside short samples
            cell.param = dice.chance(0.7) ? dice.between(0, 8) : cell.param;
            break;
        case 0xB: // position jump: mostly forward or to the start
        case 0xD: // pattern break
            cell.param = dice.between(0, 6);
            break;
        case 0xE: {
            const int sub = dice.between(0, 15);
            cell.param = (sub << 4) | dice.between(0, 15);
            break;
        }
        case 0xF: // speed or tempo
            cell.param = dice.chance(0.5) ? dice.between(1, 31) : dice.between(32, 255);
            break;
        default:
            break;
        }
    }
    return cell;
}

} // namespace

std::vector<uint8_t> randomModuleImage(uint64_t seed) {
    Dice dice(seed);
    DtmBuilder b;
    const int tracks = dice.chance(0.6) ? dice.between(1, 8) : dice.between(1, 32);
    const bool format204 = dice.chance(0.3);
    b.setTracks(tracks).setFormat204(format204);
    b.setSpeed(dice.chance(0.9) ? dice.between(1, 12) : dice.between(0, 40));
    b.setTempo(dice.chance(0.5) ? 125 : dice.between(20, 260));
    if (dice.chance(0.4)) {
        b.setPanoramic(true);
        for (int t = 0; t < tracks; ++t) {
            b.setTrackPan(t, dice.chance(0.9) ? dice.between(0, 180) : dice.between(0, 400));
        }
    }

    const int instruments = dice.between(1, 6);
    for (int i = 0; i < instruments; ++i) {
        b.addInstrument(randomInstrument(dice));
    }

    const int patterns = dice.between(1, 4);
    const double noteChance = dice.between(5, 90) / 100.0;
    const double effectChance = dice.between(0, 60) / 100.0;
    for (int p = 0; p < patterns; ++p) {
        const int rows = dice.chance(0.7) ? dice.between(1, 24) : dice.between(1, 64);
        const int pattern = b.addPattern(rows);
        for (int row = 0; row < rows; ++row) {
            for (int t = 0; t < tracks; ++t) {
                if (dice.chance(0.8)) {
                    b.setCell(pattern, row, t, randomCell(dice, format204, instruments, noteChance, effectChance));
                }
            }
        }
    }
    std::vector<int> order;
    const int positions = dice.between(1, 6);
    for (int i = 0; i < positions; ++i) {
        order.push_back(dice.between(0, patterns - 1));
    }
    b.setOrder(order, dice.between(0, positions - 1));
    return b.build();
}

} // namespace ombrel::test
