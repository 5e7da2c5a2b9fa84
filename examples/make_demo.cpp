// SPDX-License-Identifier: MIT
// Writes the demo module "Dusk over the Falcon": an eight-track tune of our
// own in the 2.04 cell encoding (notes with a volume column), its Pack-Ice
// packed twin, and a sibling in the classic cell encoding (periods, with the
// volume column turned into set-volume effects where a cell has no other
// effect, the instruments' own volumes standing in elsewhere). Every sample
// is synthesised here: 8-bit drums and bell, 16-bit bass, lead and pad.
//
//   make_demo OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/demo.dtm, demo-packed.dtm and demo-classic.dtm.

#include "support/DtmBuilder.h"
#include "support/IcePacker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using ombrel::test::CellSpec;
using ombrel::test::DtmBuilder;
using ombrel::test::InstrumentSpec;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Period 428 (octave 4, note 1) plays a sample at its own rate; every
// instrument is tuned so that this is its C.
constexpr double kC4 = 261.6255653;

// A small deterministic noise source.
struct Noise {
    uint32_t state = 0x1234567u;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

std::vector<int8_t> to8(const std::vector<double>& wave) {
    std::vector<int8_t> out;
    for (double v : wave) {
        out.push_back(static_cast<int8_t>(std::lround(std::clamp(v, -1.0, 1.0) * 127.0)));
    }
    return out;
}

std::vector<int16_t> to16(const std::vector<double>& wave) {
    std::vector<int16_t> out;
    for (double v : wave) {
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)));
    }
    return out;
}

// Kick: a sine falling from 160 to 45 Hz with a click, 8-bit, 16 kHz.
InstrumentSpec kick() {
    const int rate = 16000;
    std::vector<double> w;
    double phase = 0.0;
    for (int i = 0; i < rate * 3 / 10; ++i) {
        double t = static_cast<double>(i) / rate;
        double f = 45.0 + 115.0 * std::exp(-t * 28.0);
        phase += 2.0 * kPi * f / rate;
        double body = std::sin(phase) * std::exp(-t * 9.0);
        double click = i < 40 ? (1.0 - i / 40.0) * 0.5 : 0.0;
        w.push_back(std::tanh(1.6 * (body + click)));
    }
    InstrumentSpec s = InstrumentSpec::from8(to8(w));
    s.name = "kick";
    s.sampleRate = rate;
    return s;
}

// Snare: a 190 Hz body under band-limited noise, 8-bit.
InstrumentSpec snare() {
    const int rate = 16000;
    Noise noise;
    std::vector<double> w;
    double low = 0.0;
    for (int i = 0; i < rate / 4; ++i) {
        double t = static_cast<double>(i) / rate;
        double n = noise.next();
        low += 0.45 * (n - low);
        double body = std::sin(2.0 * kPi * 190.0 * t) * std::exp(-t * 30.0);
        w.push_back(0.55 * body + 0.8 * low * std::exp(-t * 16.0));
    }
    InstrumentSpec s = InstrumentSpec::from8(to8(w));
    s.name = "snare";
    s.sampleRate = rate;
    s.volume = 56;
    return s;
}

// Closed hat: high-passed noise with a fast decay, 8-bit.
InstrumentSpec hat() {
    const int rate = 16000;
    Noise noise;
    noise.state = 0xBEEF;
    std::vector<double> w;
    double previous = 0.0;
    for (int i = 0; i < rate / 14; ++i) {
        double t = static_cast<double>(i) / rate;
        double n = noise.next();
        w.push_back(0.9 * (n - previous) * 0.5 * std::exp(-t * 55.0));
        previous = n;
    }
    InstrumentSpec s = InstrumentSpec::from8(to8(w));
    s.name = "hat";
    s.sampleRate = rate;
    s.volume = 30;
    return s;
}

// Sums harmonics of one cycle of `cycle` samples; `gain(h)` gives the
// amplitude of harmonic h.
template <typename Gain>
double harmonics(int i, int cycle, int count, Gain gain) {
    double v = 0.0;
    for (int h = 1; h <= count; ++h) {
        v += gain(h) * std::sin(2.0 * kPi * h * i / cycle);
    }
    return v;
}

// Bass: a plucked saw whose brightness falls over 48 cycles, then loops its
// last 8 cycles; 16-bit, 128 samples a cycle.
InstrumentSpec bass() {
    const int cycle = 128;
    const int cycles = 56;
    std::vector<double> w;
    for (int c = 0; c < cycles; ++c) {
        double bright = 2.5 + 14.0 * std::exp(-std::min(c, 48) / 9.0);
        for (int i = 0; i < cycle; ++i) {
            double v = harmonics(i, cycle, 24, [&](int h) {
                return (1.0 / h) * std::exp(-(h - 1) / bright);
            });
            w.push_back(0.62 * v);
        }
    }
    InstrumentSpec s = InstrumentSpec::from16(to16(w));
    s.name = "pluck bass";
    s.sampleRate = static_cast<int>(std::lround(cycle * kC4));
    s.loopStart = 48 * cycle * 2;  // bytes
    s.loopLength = 8 * cycle;      // 16-bit values
    s.volume = 52;
    return s;
}

// Lead: a pulse whose width sweeps and returns over the 40-cycle loop,
// softened; 16-bit, 64 samples a cycle.
InstrumentSpec lead() {
    const int cycle = 64;
    const int cycles = 40;
    std::vector<double> w;
    for (int c = 0; c < cycles; ++c) {
        double width = 0.5 + 0.32 * std::sin(2.0 * kPi * c / cycles);
        for (int i = 0; i < cycle; ++i) {
            // Band-limited pulse: the difference of two saws.
            double v = harmonics(i, cycle, 14, [&](int h) {
                return (1.0 / h) * std::sin(kPi * h * width) * std::exp(-(h - 1) / 9.0);
            });
            w.push_back(0.7 * v);
        }
    }
    InstrumentSpec s = InstrumentSpec::from16(to16(w));
    s.name = "pulse lead";
    s.sampleRate = static_cast<int>(std::lround(cycle * kC4));
    s.loopStart = 0;
    s.loopLength = cycles * cycle;
    s.volume = 48;
    return s;
}

// Pad: soft odd and even harmonics whose balance drifts over a 64-cycle
// loop; 16-bit, 128 samples a cycle.
InstrumentSpec pad() {
    const int cycle = 128;
    const int cycles = 64;
    std::vector<double> w;
    for (int c = 0; c < cycles; ++c) {
        double drift = std::sin(2.0 * kPi * c / cycles);
        for (int i = 0; i < cycle; ++i) {
            double v = harmonics(i, cycle, 10, [&](int h) {
                double tilt = (h % 2 == 0) ? 0.6 + 0.4 * drift : 1.0 - 0.3 * drift;
                return tilt / (h * h * 0.6 + 0.4);
            });
            w.push_back(0.55 * v);
        }
    }
    InstrumentSpec s = InstrumentSpec::from16(to16(w));
    s.name = "warm pad";
    s.sampleRate = static_cast<int>(std::lround(cycle * kC4));
    s.loopStart = 0;
    s.loopLength = cycles * cycle;
    s.volume = 40;
    return s;
}

// Bell: two inharmonic partials with a decay, 8-bit, 32 samples a cycle at
// the fundamental; not looped.
InstrumentSpec bell() {
    const int cycle = 32;
    const double rate = cycle * kC4;
    std::vector<double> w;
    for (int i = 0; i < 7000; ++i) {
        double t = i / rate;
        double v = std::sin(2.0 * kPi * kC4 * t) * std::exp(-t * 3.0) +
                   0.4 * std::sin(2.0 * kPi * kC4 * 2.76 * t) * std::exp(-t * 7.0) +
                   0.15 * std::sin(2.0 * kPi * kC4 * 5.4 * t) * std::exp(-t * 12.0);
        w.push_back(0.7 * v);
    }
    InstrumentSpec s = InstrumentSpec::from8(to8(w));
    s.name = "glass bell";
    s.sampleRate = static_cast<int>(std::lround(rate));
    s.volume = 44;
    return s;
}

// --- The score ---------------------------------------------------------

enum Track { Kick, Snare, Bass, Lead, PadLow, PadMid, PadHigh, Bell, TrackCount };

// One cell of the score: a note name ("A-4", "C#5"; empty for none), and
// the other columns.
struct Note {
    std::string pitch;
    int instrument = 0;
    int volume = 0;
    int effect = 0;
    int param = 0;
};

struct Score {
    std::vector<std::map<std::pair<int, int>, Note>> patterns; // (row, track)

    int add() {
        patterns.emplace_back();
        return static_cast<int>(patterns.size()) - 1;
    }
    void put(int pattern, int row, int track, const Note& note) {
        Note& cell = patterns[pattern][{row, track}];
        if (!note.pitch.empty()) {
            cell.pitch = note.pitch;
        }
        if (note.instrument != 0) {
            cell.instrument = note.instrument;
        }
        if (note.volume != 0) {
            cell.volume = note.volume;
        }
        if (note.effect != 0 || note.param != 0) {
            cell.effect = note.effect;
            cell.param = note.param;
        }
    }
};

// Octave and note (1 = C .. 12 = B) of a note name.
std::pair<int, int> parsePitch(const std::string& pitch) {
    static const std::map<std::string, int> names = {
        {"C-", 1}, {"C#", 2}, {"D-", 3}, {"D#", 4}, {"E-", 5},  {"F-", 6},
        {"F#", 7}, {"G-", 8}, {"G#", 9}, {"A-", 10}, {"A#", 11}, {"B-", 12}};
    auto it = names.find(pitch.substr(0, 2));
    if (pitch.size() != 3 || it == names.end()) {
        throw std::runtime_error("bad pitch " + pitch);
    }
    return {pitch[2] - '0', it->second};
}

// The period the 2.04 encoding gives an octave and note.
int periodOf(int octave, int note) {
    double q = 7159584.0 / (std::pow(1.05946309436, 12 * octave + note - 13) * 1045.5 * 2.0);
    double f = std::floor(q);
    return static_cast<int>(q - f < 0.5 ? f : std::ceil(q));
}

// Instruments, numbered as added.
enum Instrument { InsKick = 1, InsSnare, InsHat, InsBass, InsLead, InsPad, InsBell };

// Effects.
constexpr int kArpeggio = 0x0, kPortaUp = 0x1, kTonePorta = 0x3, kVibrato = 0x4, kPan = 0x8,
              kVolumeSlide = 0xA, kSetVolume = 0xC, kExtended = 0xE, kSpeed = 0xF;

struct Chord {
    const char* root;        // bass root, octave 2
    const char* upperRoot;   // the bass's octave jump
    const char* tones[3];    // pad voicing
    const char* bellRoot;    // arpeggio root
    int arpeggio;            // arpeggio offsets (semitones)
};

// A minor: Am - F - C - G, one chord a bar of 16 rows.
const Chord kChords[4] = {
    {"A-2", "A-3", {"A-3", "C-4", "E-4"}, "A-4", 0x37},
    {"F-2", "F-3", {"A-3", "C-4", "F-4"}, "F-4", 0x47},
    {"C-3", "C-4", {"G-3", "C-4", "E-4"}, "C-5", 0x47},
    {"G-2", "G-3", {"G-3", "B-3", "D-4"}, "G-4", 0x47},
};

void drums(Score& s, int p, bool full, bool fill) {
    for (int bar = 0; bar < 4; ++bar) {
        int base = bar * 16;
        for (int beat = 0; beat < 4; ++beat) {
            int volume = full ? (beat == 0 ? 63 : 56) : (beat == 0 ? 40 : 32);
            s.put(p, base + beat * 4, Kick, {"C-4", InsKick, volume});
        }
        if (full) {
            s.put(p, base + 4, Snare, {"C-4", InsSnare, 60});
            s.put(p, base + 12, Snare, {"C-4", InsSnare, 60});
            for (int row : {2, 6, 10, 14}) {
                // Open a little on the last off-beat, cut short elsewhere.
                Note h{"C-4", InsHat, row == 14 ? 40 : 28};
                if (row != 14) {
                    h.effect = kExtended;
                    h.param = 0xC2; // note cut after two ticks
                }
                s.put(p, base + row, Snare, h);
            }
            if (bar % 2 == 1) {
                s.put(p, base + 15, Kick, {"C-4", InsKick, 40});
            }
        } else if (bar >= 2) {
            s.put(p, base + 12, Snare, {"C-4", InsSnare, 36});
        }
    }
    if (fill) {
        // A roll over the last bar's second half: retriggers every 3, then
        // every 2 ticks, rising in volume.
        for (int row = 56; row < 64; ++row) {
            if (row == 60) {
                continue;
            }
            s.put(p, row, Snare, {"C-4", InsSnare, 34 + (row - 56) * 4, kExtended,
                                  row < 60 ? 0x93 : 0x92});
        }
    }
}

void bassLine(Score& s, int p, int volume) {
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& c = kChords[bar];
        int base = bar * 16;
        const std::pair<int, const char*> line[] = {
            {0, c.root}, {3, c.root}, {6, c.root}, {8, c.upperRoot},
            {10, c.root}, {12, c.upperRoot}, {14, c.root}};
        for (auto [row, pitch] : line) {
            Note n{pitch, InsBass, row == 0 ? volume : volume - 10};
            if (row == 3 || row == 10) {
                n.effect = kExtended;
                n.param = 0xC4; // staccato
            }
            s.put(p, base + row, Bass, n);
        }
    }
}

void padChords(Score& s, int p, int volume, int slide) {
    for (int bar = 0; bar < 4; ++bar) {
        for (int v = 0; v < 3; ++v) {
            s.put(p, bar * 16, PadLow + v, {kChords[bar].tones[v], InsPad, volume});
            if (slide != 0) {
                for (int row = 1; row < 16; row += 2) {
                    s.put(p, bar * 16 + row, PadLow + v, {"", 0, 0, kVolumeSlide, slide});
                }
            }
        }
    }
}

void bellArpeggios(Score& s, int p, int volume) {
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& c = kChords[bar];
        for (int row = 0; row < 16; row += 4) {
            Note n{row == 8 ? "" : c.bellRoot, row == 8 ? 0 : InsBell, volume, kArpeggio,
                   c.arpeggio};
            s.put(p, bar * 16 + row, Bell, n);
            s.put(p, bar * 16 + row + 1, Bell, {"", 0, 0, kArpeggio, c.arpeggio});
        }
        // Sweep the bell across the stereo field, bar by bar.
        s.put(p, bar * 16 + 2, Bell, {"", 0, 0, kPan, bar % 2 == 0 ? 0x40 : 0xC0});
    }
}

// A melody line: (row, pitch, volume), and optional effects per row.
struct MelodyNote {
    int row;
    const char* pitch;
    int volume;
    int effect = 0;
    int param = 0;
};

void melody(Score& s, int p, const std::vector<MelodyNote>& notes) {
    for (const MelodyNote& m : notes) {
        Note n{m.pitch ? m.pitch : "", m.pitch ? InsLead : 0, m.volume, m.effect, m.param};
        s.put(p, m.row, Lead, n);
    }
}

// Vibrato rows after a held note.
void hold(Score& s, int p, int from, int to, int param) {
    for (int row = from; row < to; ++row) {
        s.put(p, row, Lead, {"", 0, 0, kVibrato, param});
    }
}

const std::vector<MelodyNote> kTheme = {
    {0, "E-5", 50},  {4, "A-4", 44},  {6, "C-5", 46},  {8, "B-4", 48},  {12, "A-4", 44},
    {14, "G-4", 42}, {16, "A-4", 48}, {22, "C-5", 44}, {24, "F-5", 52}, {28, "E-5", 46},
    {30, "C-5", 44}, {32, "E-5", 50}, {36, "G-5", 52}, {40, "E-5", 46}, {42, "D-5", 44},
    {44, "C-5", 46}, {48, "D-5", 50}, {56, "B-4", 46}, {60, "G-4", 44}, {62, "A-4", 40},
};

const std::vector<MelodyNote> kAnswer = {
    {0, "A-5", 52},  {4, "G-5", 46},  {6, "E-5", 46},
    // Glide up to G and hold it.
    {8, "G-5", 0, kTonePorta, 0x18}, {9, nullptr, 0, kTonePorta, 0x00},
    {10, nullptr, 0, kTonePorta, 0x00}, {12, "A-5", 50},
    {16, "C-6", 54}, {20, "A-5", 48}, {24, "F-5", 48}, {28, "A-5", 46}, {30, "G-5", 44},
    {32, "G-5", 52}, {38, "E-5", 44}, {40, "C-5", 46}, {44, "E-5", 48},
    {48, "D-5", 50}, {52, "B-4", 46}, {56, "D-5", 48}, {58, "G-5", 54},
};

Score compose() {
    Score s;

    // 0: intro. Pad swells in, bells, a quiet pulse of kicks, then the bass.
    int intro = s.add();
    padChords(s, intro, 12, 0x10);
    bellArpeggios(s, intro, 30);
    drums(s, intro, false, false);
    for (int row = 48; row < 64; row += 2) {
        s.put(intro, row, Bass, {row == 48 ? "G-2" : "", row == 48 ? InsBass : 0, 20 + row - 48,
                                 row == 48 ? 0 : kVolumeSlide, row == 48 ? 0 : 0x20});
    }
    // The song's tempo: 130 beats a minute at four rows a beat.
    s.put(intro, 0, Kick, {"", 0, 0, kSpeed, 130});

    // 1: groove. Drums, bass, pads; bells answer.
    int groove = s.add();
    drums(s, groove, true, false);
    bassLine(s, groove, 60);
    padChords(s, groove, 30, 0);
    bellArpeggios(s, groove, 22);

    // 2: the theme over the groove.
    int theme = s.add();
    drums(s, theme, true, false);
    bassLine(s, theme, 60);
    padChords(s, theme, 26, 0);
    melody(s, theme, kTheme);
    hold(s, theme, 25, 28, 0x34);
    hold(s, theme, 49, 56, 0x44);

    // 3: the answer, higher, with a glide and a snare roll into the break.
    int answer = s.add();
    drums(s, answer, true, true);
    bassLine(s, answer, 60);
    padChords(s, answer, 26, 0);
    melody(s, answer, kAnswer);
    hold(s, answer, 59, 64, 0x46);
    bellArpeggios(s, answer, 16);

    // 4: break. No drums; held bass roots, the theme slowly on the bells and
    // the lead sliding up into the return.
    int breakdown = s.add();
    padChords(s, breakdown, 28, 0);
    for (int bar = 0; bar < 4; ++bar) {
        s.put(breakdown, bar * 16, Bass, {kChords[bar].root, InsBass, 44});
        s.put(breakdown, bar * 16 + 8, Bass, {kChords[bar].root, InsBass, 30});
    }
    const char* bellLine[] = {"E-5", "C-5", "A-4", "C-5", "A-4", "F-4", "C-5", "A-4",
                              "G-4", "C-5", "E-5", "G-5", "D-5", "B-4", "G-4", "B-4"};
    for (int i = 0; i < 16; ++i) {
        s.put(breakdown, i * 4, Bell, {bellLine[i], InsBell, 40});
    }
    s.put(breakdown, 48, Lead, {"D-4", InsLead, 30});
    for (int row = 49; row < 64; ++row) {
        s.put(breakdown, row, Lead, {"", 0, 0, kPortaUp, 0x02});
    }
    // The kick comes back, delayed by three ticks, on the very last row.
    s.put(breakdown, 63, Kick, {"C-4", InsKick, 50, kExtended, 0xD3});

    // 5: outro. Theme once more, then everything fades.
    int outro = s.add();
    drums(s, outro, true, false);
    bassLine(s, outro, 56);
    padChords(s, outro, 30, 0);
    melody(s, outro, {{0, "E-5", 50}, {4, "A-4", 44}, {6, "C-5", 46}, {8, "B-4", 48},
                      {12, "A-4", 44}, {14, "G-4", 42}, {16, "A-4", 48}, {22, "C-5", 44},
                      {24, "F-5", 52}, {28, "E-5", 46}, {30, "C-5", 44}, {32, "E-5", 48},
                      {40, "A-5", 50}});
    hold(s, outro, 41, 48, 0x33);
    // The last chord: everything slides down and stops.
    for (int row = 48; row < 64; ++row) {
        for (int t = 0; t < TrackCount; ++t) {
            s.patterns[outro].erase({row, t});
        }
    }
    for (int v = 0; v < 3; ++v) {
        s.put(outro, 48, PadLow + v, {kChords[0].tones[v], InsPad, 36});
        for (int row = 50; row < 64; row += 2) {
            s.put(outro, row, PadLow + v, {"", 0, 0, kVolumeSlide, 0x01});
        }
    }
    s.put(outro, 48, Kick, {"C-4", InsKick, 63});
    s.put(outro, 48, Bass, {"A-2", InsBass, 56});
    s.put(outro, 48, Lead, {"A-5", InsLead, 44, kVibrato, 0x44});
    s.put(outro, 48, Bell, {"A-5", InsBell, 34});
    for (int row = 49; row < 64; ++row) {
        // Vibrato on with the volume sliding down; the bass dies faster.
        s.put(outro, row, Lead, {"", 0, 0, row % 2 == 0 ? 0x6 : kVibrato, row % 2 == 0 ? 0x01 : 0});
        s.put(outro, row, Bass, {"", 0, 0, kVolumeSlide, 0x03});
    }
    s.put(outro, 63, Lead, {"", 0, 0, kSetVolume, 0});
    return s;
}

// The module, in either cell encoding.
std::vector<uint8_t> build(const Score& score, bool format204) {
    DtmBuilder b;
    b.setName(format204 ? "Dusk over the Falcon" : "Dusk over the Falcon (classic)");
    b.setTracks(TrackCount).setSpeed(6).setTempo(125).setFormat204(format204).setVersion(0x204);
    b.setPanoramic(true);
    const int pans[TrackCount] = {90, 76, 90, 112, 40, 90, 140, 150};
    for (int t = 0; t < TrackCount; ++t) {
        b.setTrackPan(t, pans[t]);
    }
    for (const InstrumentSpec& ins : {kick(), snare(), hat(), bass(), lead(), pad(), bell()}) {
        b.addInstrument(ins);
    }
    for (const auto& pattern : score.patterns) {
        int p = b.addPattern(64);
        for (const auto& [where, note] : pattern) {
            CellSpec cell;
            cell.instrument = note.instrument;
            cell.effect = note.effect;
            cell.param = note.param;
            int octave = 0;
            int key = 0;
            if (!note.pitch.empty()) {
                std::tie(octave, key) = parsePitch(note.pitch);
            }
            if (format204) {
                cell.octave = octave;
                cell.note = key;
                cell.volume = std::min(note.volume, 63);
            } else {
                cell.period = note.pitch.empty() ? 0 : periodOf(octave, key);
                // No volume column: a set-volume effect where the cell has no
                // other effect.
                if (note.volume > 0 && note.effect == 0 && note.param == 0) {
                    cell.effect = kSetVolume;
                    cell.param = note.volume;
                }
            }
            b.setCell(p, where.first, where.second, cell);
        }
    }
    b.setOrder({0, 1, 2, 3, 4, 2, 5});
    return b.build();
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo OUTPUT_FOLDER\n");
        return 2;
    }
    try {
        std::string folder = argv[1];
        Score score = compose();
        std::vector<uint8_t> demo = build(score, true);
        writeFile(folder + "/demo.dtm", demo);
        writeFile(folder + "/demo-packed.dtm", ombrel::test::icePack(demo));
        writeFile(folder + "/demo-classic.dtm", build(score, false));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
