// SPDX-License-Identifier: MIT
#pragma once

// A synthetic song for the benchmarks, written both as a ProTracker MOD (for
// libmikmod, the yardstick) and as a DTM module (for our engine): the same
// notes, samples, speed and tempo in both, every track busy all the time.
//
//   SyntheticSong song = makeSyntheticSong({.tracks = 8, .effects = true});
//   std::vector<uint8_t> mod = writeProtrackerMod(song);
//   std::vector<uint8_t> dtm = writeDtm(song);

#include "support/DtmBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::bench {

struct SongCell {
    int period = 0; // Amiga period; 0: no note
    int instrument = 0; // 1-based; 0: none
    int effect = 0;
    int param = 0;
};

struct SongSample {
    std::vector<int8_t> data; // even length (ProTracker counts words)
    int loopStart = 0;        // bytes, even
    int loopLength = 0;       // bytes, even; 0: no loop
};

struct SyntheticSong {
    int tracks = 4;
    int speed = 6;
    int tempo = 125;
    std::vector<SongSample> samples;
    std::vector<std::vector<SongCell>> patterns; // 64 rows x tracks cells each
    std::vector<int> order;

    SongCell& cell(int pattern, int row, int track) {
        return patterns[static_cast<size_t>(pattern)][static_cast<size_t>(row * tracks + track)];
    }
    const SongCell& cell(int pattern, int row, int track) const {
        return patterns[static_cast<size_t>(pattern)][static_cast<size_t>(row * tracks + track)];
    }
};

struct SongShape {
    int tracks = 4;
    bool effects = false;
    // With effects, one free cell in effectSpacing carries one: 1 puts an
    // effect on every cell without a note, 2 on half of them (about the
    // share of the busiest songs of the corpus).
    int effectSpacing = 1;
    // Positions in the order list; 79 positions of 64 rows at speed 6 and
    // tempo 125 last a little over 10 minutes.
    int positions = 16;
    int patterns = 16;
};

inline constexpr int kSongRows = 64;

// Three octaves of the ProTracker period table (finetune 0): both formats
// play these at the same pitch.
inline constexpr int kSongPeriods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Every track starts a note every four rows (staggered by track) on
// looping samples, so every voice plays all the time. With effects, the rows
// in between carry arpeggio, portamento, vibrato, tremolo and volume
// effects that keep the tracks audible.
inline SyntheticSong makeSyntheticSong(const SongShape& shape) {
    SyntheticSong song;
    song.tracks = shape.tracks;

    // Eight looping waveforms of different lengths and shapes.
    const int lengths[8] = {256, 512, 1024, 2048, 4096, 8192, 700, 3000};
    for (int i = 0; i < 8; ++i) {
        SongSample sample;
        const int length = lengths[i];
        sample.data.resize(static_cast<size_t>(length));
        uint32_t noise = 12345u + static_cast<uint32_t>(i);
        for (int j = 0; j < length; ++j) {
            const double phase = 2.0 * 3.14159265358979 * j * (1 + i % 3) / 128.0;
            noise = noise * 1664525u + 1013904223u;
            const double value = 90.0 * std::sin(phase) + 20.0 * std::sin(3.1 * phase) +
                                 static_cast<double>(static_cast<int>(noise >> 28) - 8);
            sample.data[static_cast<size_t>(j)] = static_cast<int8_t>(std::lround(value));
        }
        sample.loopStart = (i % 2 == 0) ? 0 : (length / 4) & ~1;
        sample.loopLength = length - sample.loopStart;
        song.samples.push_back(std::move(sample));
    }

    const int effectCycle[8][2] = {
        {0x0, 0x37}, // arpeggio
        {0x4, 0x46}, // vibrato
        {0x1, 0x02}, // portamento up
        {0x2, 0x02}, // portamento down
        {0xA, 0x01}, // volume slide up
        {0x7, 0x24}, // tremolo
        {0xA, 0x10}, // volume slide down (small)
        {0xC, 0x30}, // set volume
    };
    for (int p = 0; p < shape.patterns; ++p) {
        std::vector<SongCell> cells(static_cast<size_t>(kSongRows * shape.tracks));
        song.patterns.push_back(std::move(cells));
        for (int row = 0; row < kSongRows; ++row) {
            for (int t = 0; t < shape.tracks; ++t) {
                SongCell& c = song.cell(p, row, t);
                if ((row + t) % 4 == 0) {
                    c.period = kSongPeriods[(7 * p + 5 * t + 3 * (row / 4)) % 36];
                    c.instrument = 1 + (p + t + row / 4) % 8;
                } else if (shape.effects && (row / 4 + t) % shape.effectSpacing == 0) {
                    const int* e = effectCycle[(p + 3 * t + row) % 8];
                    c.effect = e[0];
                    c.param = e[1];
                }
            }
        }
    }
    for (int i = 0; i < shape.positions; ++i) {
        song.order.push_back(i % shape.patterns);
    }
    return song;
}

// ProTracker MOD: "M.K." for 4 tracks, "8CHN" for 8, "NNCH" otherwise.
inline std::vector<uint8_t> writeProtrackerMod(const SyntheticSong& song) {
    std::vector<uint8_t> out;
    auto put8 = [&](int v) { out.push_back(static_cast<uint8_t>(v)); };
    auto put16 = [&](int v) {
        put8(v >> 8);
        put8(v & 0xFF);
    };
    auto putText = [&](const std::string& text, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            put8(i < text.size() ? text[i] : 0);
        }
    };
    putText("synthetic", 20);
    for (int i = 0; i < 31; ++i) {
        if (i < static_cast<int>(song.samples.size())) {
            const SongSample& s = song.samples[static_cast<size_t>(i)];
            putText("sample " + std::to_string(i + 1), 22);
            put16(static_cast<int>(s.data.size() / 2));
            put8(0);  // finetune
            put8(64); // volume
            put16(s.loopStart / 2);
            put16(s.loopLength > 0 ? s.loopLength / 2 : 1);
        } else {
            putText("", 22);
            put16(0);
            put8(0);
            put8(0);
            put16(0);
            put16(1);
        }
    }
    put8(static_cast<int>(song.order.size()));
    put8(127);
    int highest = 0;
    for (int i = 0; i < 128; ++i) {
        const int p = i < static_cast<int>(song.order.size()) ? song.order[static_cast<size_t>(i)] : 0;
        highest = std::max(highest, p);
        put8(p);
    }
    std::string tag = song.tracks == 4   ? "M.K."
                      : song.tracks == 8 ? "8CHN"
                      : song.tracks < 10 ? std::to_string(song.tracks) + "CHN"
                                         : std::to_string(song.tracks) + "CH";
    putText(tag, 4);
    for (int p = 0; p <= highest; ++p) {
        for (int row = 0; row < kSongRows; ++row) {
            for (int t = 0; t < song.tracks; ++t) {
                const SongCell& c = song.cell(p, row, t);
                put8((c.instrument & 0xF0) | ((c.period >> 8) & 0x0F));
                put8(c.period & 0xFF);
                put8(((c.instrument & 0x0F) << 4) | (c.effect & 0x0F));
                put8(c.param & 0xFF);
            }
        }
    }
    for (const SongSample& s : song.samples) {
        for (int8_t v : s.data) {
            put8(static_cast<uint8_t>(v));
        }
    }
    return out;
}

// The same song as a DTM module (classic cell encoding, default pans).
inline std::vector<uint8_t> writeDtm(const SyntheticSong& song) {
    test::DtmBuilder b;
    b.setName("synthetic").setTracks(song.tracks).setSpeed(song.speed).setTempo(song.tempo);
    for (const SongSample& s : song.samples) {
        test::InstrumentSpec ins = test::InstrumentSpec::from8(s.data);
        ins.volume = 64;
        ins.loopStart = s.loopStart;
        ins.loopLength = s.loopLength;
        b.addInstrument(ins);
    }
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        const int pattern = b.addPattern(kSongRows);
        for (int row = 0; row < kSongRows; ++row) {
            for (int t = 0; t < song.tracks; ++t) {
                const SongCell& c = song.cell(static_cast<int>(p), row, t);
                if (c.period != 0 || c.instrument != 0 || c.effect != 0 || c.param != 0) {
                    b.setCell(pattern, row, t,
                              {.period = c.period, .instrument = c.instrument, .effect = c.effect, .param = c.param});
                }
            }
        }
    }
    b.setOrder(song.order, 0);
    return b.build();
}

} // namespace ombrel::bench
