// SPDX-License-Identifier: MIT
#include "SongMutator.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ombrel::fuzz {

using test::CellSpec;
using test::InstrumentSpec;

namespace {

// Three octaves of periods; index i is octave 3 + i / 12, note 1 + i % 12
// in the 2.04 cells.
constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
constexpr int kOddPeriods[] = {0, 1, 2, 27, 57, 107, 112, 857, 907, 1712, 3424, 4095};
constexpr int kRowCounts[] = {64, 64, 1, 2, 4, 8, 16, 32, 48, 0, 63, 65, 100, 128, 256};
// The most cells of a pattern that a change reaches (512 KB of cells).
constexpr int kMostCells = 1 << 17;
constexpr int kTrackCounts[] = {1, 2, 4, 4, 6, 8, 8, 16, 31, 32, 32, 0, 33, 64, 255};

bool isEmpty(const CellSpec& c) {
    return c.period == 0 && c.instrument == 0 && c.effect == 0 && c.param == 0 && c.volume == 0 && c.octave == 0 &&
           c.note == 0;
}

// Lays a pattern's cells out for another track count, keeping each cell at
// its row and track.
void reshape(PatternFields& pattern, int tracks) {
    if (pattern.width == tracks) {
        return;
    }
    PatternFields laid = pattern;
    laid.width = tracks;
    laid.cells.clear();
    for (size_t i = 0; i < pattern.cells.size() && pattern.width > 0; ++i) {
        const int row = static_cast<int>(i / size_t(pattern.width));
        const int track = static_cast<int>(i % size_t(pattern.width));
        if (track < tracks && row < pattern.rows && !isEmpty(pattern.cells[i])) {
            laid.setCell(row, track, pattern.cells[i]);
        }
    }
    pattern = std::move(laid);
}

// A cell's note in the other encoding.
void toFormat204(CellSpec& cell) {
    if (cell.period == 0) {
        cell.octave = cell.note = 0;
        return;
    }
    int nearest = 0;
    for (int i = 0; i < 36; ++i) {
        nearest = std::abs(kPeriods[i] - cell.period) < std::abs(kPeriods[nearest] - cell.period) ? i : nearest;
    }
    cell.octave = 3 + nearest / 12;
    cell.note = 1 + nearest % 12;
    cell.instrument &= 0x3F;
}

void toClassic(CellSpec& cell) {
    if (cell.octave == 0 || cell.note == 0) {
        cell.period = 0;
    } else {
        const int step = 12 * (cell.octave - 1) + cell.note - 1;
        cell.period = std::min(4095, static_cast<int>(std::lround(3424.0 / std::pow(2.0, step / 12.0))));
    }
    cell.volume = 0;
}

} // namespace

void SongMutator::mutate(SongFields& song) {
    const int changes = chance(60) ? 1 : between(2, 4);
    for (int i = 0; i < changes; ++i) {
        mutateOnce(song);
    }
}

void SongMutator::mutateOnce(SongFields& song) {
    const int roll = between(0, 99);
    if (roll < 40) {
        mutateCell(song);
    } else if (roll < 47) {
        mutatePatternRows(song);
    } else if (roll < 55) {
        mutatePattern(song);
    } else if (roll < 66) {
        mutateOrder(song);
    } else if (roll < 82) {
        mutateInstrument(song);
    } else if (roll < 93) {
        mutateHeader(song);
    } else if (roll < 97) {
        mutateChunks(song);
    } else {
        mutateFormat(song);
    }
}

int SongMutator::period() {
    return chance(90) ? oneOf(kPeriods) : oneOf(kOddPeriods);
}

int SongMutator::patternNumber(const SongFields& song) {
    if (!song.patterns.empty() && chance(85)) {
        return song.patterns[size_t(between(0, static_cast<int>(song.patterns.size()) - 1))].number;
    }
    constexpr int kOdd[] = {0, 1, 127, 128, 200, 255};
    return oneOf(kOdd);
}

// A pattern to change, laid out for the song's tracks; one is made (with the
// chunks it needs) when the song has none.
PatternFields& SongMutator::somePattern(SongFields& song) {
    song.missing.erase("PATT");
    if (song.tracks <= 0 || song.tracks > 32) {
        song.tracks = between(1, 8);
    }
    if (song.patterns.empty()) {
        PatternFields pattern;
        pattern.rows = oneOf(kRowCounts) | 1;
        pattern.width = song.tracks;
        song.patterns.push_back(pattern);
        song.patternCount = std::max(song.patternCount, 1);
        if (song.order.empty()) {
            song.missing.erase("S.Q.");
            song.order.push_back(0);
        }
    }
    PatternFields& pattern = song.patterns[size_t(between(0, static_cast<int>(song.patterns.size()) - 1))];
    if (pattern.rows <= 0) {
        pattern.rows = 64;
    }
    // Not more rows than the image has room for.
    pattern.rows = std::min(pattern.rows, kMostCells / song.tracks);
    reshape(pattern, song.tracks);
    return pattern;
}

void SongMutator::mutateCell(SongFields& song) {
    PatternFields& pattern = somePattern(song);
    const int row = between(0, std::min(pattern.rows, 65535) - 1);
    const int track = between(0, pattern.width - 1);
    CellSpec cell = pattern.cell(row, track);
    const int instruments = static_cast<int>(song.instruments.size());
    const int roll = between(0, 99);
    if (roll < 30) {
        // A note, usually with an instrument.
        if (song.is204()) {
            cell.octave = chance(90) ? between(1, 7) : between(0, 15);
            cell.note = chance(90) ? between(1, 12) : between(0, 15);
        } else {
            cell.period = period();
        }
        if (chance(70)) {
            cell.instrument = instruments > 0 ? between(1, instruments) : 0;
        }
    } else if (roll < 45) {
        cell.instrument = chance(85) ? between(0, instruments) : oneOf({instruments + 1, 63, 64, 255});
    } else if (roll < 80) {
        mutateCellEffect(song, pattern.rows, cell);
    } else if (roll < 88) {
        cell.volume = chance(80) ? between(0, 63) : 64;
    } else if (roll < 93) {
        cell = CellSpec{};
    } else {
        cell = pattern.cell(between(0, pattern.rows - 1), between(0, pattern.width - 1));
    }
    if (!song.is204()) {
        cell.volume = cell.octave = cell.note = 0;
    } else {
        cell.period = 0;
        cell.instrument &= 0x3F;
    }
    pattern.setCell(row, track, cell);
}

// An effect with a parameter that means something to it.
void SongMutator::mutateCellEffect(const SongFields& song, int rows, CellSpec& cell) {
    const int positions = static_cast<int>(song.order.size());
    cell.effect = between(0, 15);
    switch (cell.effect) {
    case 0xB: // jump to a position
        cell.param = chance(90) ? between(0, std::max(positions - 1, 0)) : oneOf({positions, 127, 128, 255});
        break;
    case 0xC: // volume
        cell.param = chance(85) ? between(0, 64) : oneOf({65, 128, 255});
        break;
    case 0xD: { // break to a row, written as two decimal digits
        const int to = chance(85) ? between(0, std::max(rows - 1, 0)) : between(0, 99);
        cell.param = chance(90) ? (to / 10 % 10) << 4 | to % 10 : between(0, 255);
        break;
    }
    case 0xE: { // the extended effects: loop, delays, cut, retrigger, fine slides
        const int sub = chance(40) ? oneOf({0x6, 0x6, 0xE, 0xD, 0xC, 0x9}) : between(0, 15);
        cell.param = sub << 4 | (chance(75) ? between(0, 4) : between(0, 15));
        break;
    }
    case 0xF: // speed below 32, tempo from 32
        cell.param = chance(50) ? between(1, 31) : chance(80) ? between(32, 255) : 0;
        break;
    default:
        cell.param = chance(30) ? oneOf({0x00, 0x01, 0x0F, 0x10, 0xF0, 0xFF, 0x88}) : between(0, 255);
        break;
    }
}

// Changes of whole rows and stretches of a track.
void SongMutator::mutatePatternRows(SongFields& song) {
    PatternFields& pattern = somePattern(song);
    const int from = between(0, pattern.rows - 1);
    const int to = between(0, pattern.rows - 1);
    const int roll = between(0, 3);
    if (roll == 0) { // a row copied over another
        for (int t = 0; t < pattern.width; ++t) {
            pattern.setCell(to, t, pattern.cell(from, t));
        }
    } else if (roll == 1) { // two rows swapped
        for (int t = 0; t < pattern.width; ++t) {
            const CellSpec a = pattern.cell(from, t);
            pattern.setCell(from, t, pattern.cell(to, t));
            pattern.setCell(to, t, a);
        }
    } else if (roll == 2) { // one track's cell repeated over a stretch (slides, vibratos held)
        const int track = between(0, pattern.width - 1);
        const CellSpec cell = pattern.cell(from, track);
        for (int r = from; r <= std::min(pattern.rows - 1, from + between(1, 16)); ++r) {
            pattern.setCell(r, track, cell);
        }
    } else { // a row cleared
        for (int t = 0; t < pattern.width; ++t) {
            pattern.setCell(from, t, CellSpec{});
        }
    }
}

void SongMutator::mutatePattern(SongFields& song) {
    const int roll = between(0, 99);
    if (roll < 30 || song.patterns.empty()) {
        song.missing.erase("PATT");
        PatternFields added;
        added.rows = oneOf(kRowCounts);
        added.width = std::max(song.tracks, 0);
        int free = 0;
        for (const PatternFields& p : song.patterns) {
            free = std::max(free, p.number + 1);
        }
        added.number = chance(90) ? std::min(free, 127) : patternNumber(song);
        if (chance(40) && !song.patterns.empty()) {
            const PatternFields& copy = song.patterns[size_t(between(0, static_cast<int>(song.patterns.size()) - 1))];
            added.rows = copy.rows;
            added.width = copy.width;
            added.cells = copy.cells;
        }
        song.patterns.push_back(std::move(added));
        if (chance(70)) {
            song.order.insert(song.order.begin() + between(0, static_cast<int>(song.order.size())),
                              song.patterns.back().number);
        }
        return;
    }
    const size_t which = size_t(between(0, static_cast<int>(song.patterns.size()) - 1));
    PatternFields& pattern = song.patterns[which];
    if (roll < 45) {
        song.patterns.erase(song.patterns.begin() + static_cast<std::ptrdiff_t>(which));
    } else if (roll < 75) {
        const int rows = chance(70) ? oneOf(kRowCounts) : between(1, 300);
        reshape(pattern, std::max(pattern.width, 0));
        pattern.cells.resize(std::min(pattern.cells.size(), size_t(rows) * size_t(std::max(pattern.width, 0))));
        pattern.rows = rows;
    } else {
        pattern.number = chance(50) ? patternNumber(song) : oneOf({127, 128, 255, 1000, 65535});
    }
}

void SongMutator::mutateOrder(SongFields& song) {
    song.missing.erase("S.Q.");
    std::vector<int>& order = song.order;
    const int size = static_cast<int>(order.size());
    const int roll = between(0, 99);
    if (roll < 30 || order.empty()) {
        order.insert(order.begin() + between(0, size), patternNumber(song));
    } else if (roll < 45) {
        order.erase(order.begin() + between(0, size - 1));
    } else if (roll < 70) {
        order[size_t(between(0, size - 1))] = patternNumber(song);
    } else if (roll < 78) {
        std::swap(order[size_t(between(0, size - 1))], order[size_t(between(0, size - 1))]);
    } else if (roll < 93) {
        song.restart = chance(80) ? between(0, std::max(size - 1, 0)) : oneOf({size, size + 1, 255, 65535});
    } else if (roll < 97) {
        // A long song: the order list played several times over.
        const std::vector<int> once = order;
        for (int i = between(1, 8); i > 0 && order.size() + once.size() < 1024; --i) {
            order.insert(order.end(), once.begin(), once.end());
        }
    } else {
        order.clear();
    }
}

InstrumentSpec SongMutator::newInstrument() {
    const int bitsRoll = between(0, 99);
    const int bits = bitsRoll < 60 ? 8 : bitsRoll < 95 ? 16 : oneOf({0, 1, 12, 24, 127});
    const int sizeRoll = between(0, 9);
    const int values = sizeRoll < 2 ? between(1, 16) : sizeRoll < 8 ? between(16, 600) : between(600, 4000);
    const int cycle = between(2, 100);
    const int shape = between(0, 3);
    std::vector<int16_t> wave(size_t(values), 0);
    for (int i = 0; i < values; ++i) {
        const int phase = i % cycle;
        const int saw = phase * 65535 / cycle - 32768;
        const int v = shape == 0 ? saw : shape == 1 ? (phase < cycle / 2 ? 32767 : -32768)
                                     : shape == 2 ? between(-32768, 32767)
                                                  : static_cast<int>(32767 * std::sin(6.2831853 * phase / cycle));
        wave[size_t(i)] = static_cast<int16_t>(v);
    }
    InstrumentSpec ins;
    if (bits == 16) {
        ins = InstrumentSpec::from16(wave);
    } else {
        std::vector<int8_t> bytes;
        for (int16_t v : wave) {
            bytes.push_back(static_cast<int8_t>(v >> 8));
        }
        ins = InstrumentSpec::from8(bytes);
        ins.bits = bits;
    }
    ins.stereo = chance(20);
    ins.volume = chance(90) ? between(0, 64) : 255;
    ins.finetune = chance(70) ? 0 : between(0, 15);
    if (chance(50)) {
        const int length = static_cast<int>(ins.bytes.size());
        ins.loopStart = between(0, std::max(length - 3, 0));
        ins.loopLength = between(1, std::max(length - ins.loopStart, 1));
        ins.loopLength /= bits == 16 ? 2 : 1;
    }
    ins.sampleRate = chance(70) ? 8363 : oneOf({8000, 16726, 22050, 44100, 4181, 1000, 96000});
    return ins;
}

void SongMutator::mutateLoop(InstrumentSpec& ins) {
    const int length = ins.length >= 0 ? ins.length : static_cast<int>(ins.bytes.size());
    switch (between(0, 5)) {
    case 0: // loops just kept and just dropped by the loader
        ins.loopStart = std::max(0, length - oneOf({2, 3, 4, 1, 0}));
        ins.loopLength = between(1, 4);
        break;
    case 1:
        ins.loopStart = between(0, std::max(length - 1, 0));
        ins.loopLength = between(1, std::max(length - ins.loopStart, 1));
        break;
    case 2: { // longer than the sample (the fields may hold any 32-bit values)
        const int64_t longer = int64_t{length} - ins.loopStart + oneOf({1, 2, 8, 1000});
        ins.loopLength = static_cast<int>(std::clamp<int64_t>(longer, INT32_MIN, INT32_MAX));
        break;
    }
    case 3:
        ins.loopLength = 0;
        break;
    case 4:
        ins.loopStart = oneOf({-1, -2, 0x7FFFFFFF, 0x7FFFFFFE, 1 << 30, length});
        break;
    default:
        ins.loopLength = oneOf({-1, 1, 2, 0x7FFFFFFF, 0x40000000, length / 2});
        break;
    }
}

void SongMutator::mutateSampleBytes(InstrumentSpec& ins) {
    std::vector<uint8_t>& bytes = ins.bytes;
    const int roll = between(0, 99);
    if (roll < 40 && !bytes.empty()) {
        for (int i = between(1, 8); i > 0; --i) {
            bytes[size_t(between(0, static_cast<int>(bytes.size()) - 1))] = static_cast<uint8_t>(between(0, 255));
        }
    } else if (roll < 55 && !bytes.empty()) {
        // A stretch at full scale, to the limits of interpolation and sums.
        const int start = between(0, static_cast<int>(bytes.size()) - 1);
        const int end = std::min(static_cast<int>(bytes.size()), start + between(1, 256));
        for (int i = start; i < end; ++i) {
            bytes[size_t(i)] = (i / 2) % 2 != 0 ? 0x7F : 0x80;
        }
    } else if (roll < 75) {
        bytes.resize(size_t(between(0, static_cast<int>(bytes.size()))));
    } else if (roll < 90) {
        bytes.resize(bytes.size() + size_t(between(1, 512)), static_cast<uint8_t>(between(0, 255)));
    } else {
        bytes.resize(bytes.size() | 1); // an odd count, a 16-bit pair cut short
    }
}

void SongMutator::mutateInstrument(SongFields& song) {
    song.missing.erase("INST");
    std::vector<InstrumentSpec>& all = song.instruments;
    if (all.empty() || chance(12)) {
        all.insert(all.begin() + between(0, static_cast<int>(all.size())), newInstrument());
        return;
    }
    const size_t which = size_t(between(0, static_cast<int>(all.size()) - 1));
    InstrumentSpec& ins = all[which];
    switch (between(0, 12)) {
    case 0:
        ins.bits = chance(85) ? (ins.bits == 8 ? 16 : 8) : oneOf({0, 1, 12, 24, 127});
        break;
    case 1:
        ins.stereo = !ins.stereo;
        break;
    case 2:
        ins.volume = chance(85) ? between(0, 64) : oneOf({65, 128, 255});
        break;
    case 3:
        ins.finetune = chance(70) ? between(0, 15) : between(0, 255);
        break;
    case 4:
    case 5:
        mutateLoop(ins);
        break;
    case 6:
        ins.sampleRate = oneOf({8363, 8000, 16726, 44100, 96000, 1, 0, -1, 0x7FFFFFFF, between(1000, 100000)});
        break;
    case 7: {
        const int size = static_cast<int>(ins.bytes.size());
        ins.length = oneOf({-1, -1, 0, 1, 2, size + 1, size + 8, 2 * size, 0x7FFFFFFF, between(0, size + 64)});
        break;
    }
    case 8:
    case 9:
        mutateSampleBytes(ins);
        break;
    case 10:
        ins.writeData = !ins.writeData;
        break;
    case 11:
        all.insert(all.begin() + between(0, static_cast<int>(all.size())), InstrumentSpec(ins));
        break;
    default:
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(which));
        break;
    }
}

void SongMutator::mutateHeader(SongFields& song) {
    switch (between(0, 8)) {
    case 0:
        song.speed = chance(80) ? between(1, 31) : oneOf({0, 32, 255, 65535});
        break;
    case 1:
        song.tempo = chance(80) ? between(32, 255) : oneOf({0, 31, 256, 65535});
        break;
    case 2:
        song.stereoMode = chance(50) ? (song.stereoMode == 0 ? 0xFF : 0) : between(0, 255);
        song.stereoNext = chance(80) ? song.stereoNext : between(0, 255);
        break;
    case 3:
        song.missing.erase("PATT");
        song.tracks = oneOf(kTrackCounts);
        break;
    case 4:
        song.missing.erase("SV19");
        song.trackPan[between(0, 31)] = chance(85) ? between(0, 180) : oneOf({181, 255, 256, 65535});
        break;
    case 5:
        song.missing.erase("SV19");
        for (int& pan : song.trackPan) {
            pan = chance(50) ? between(0, 180) : oneOf({0, 90, 180});
        }
        break;
    case 6:
        song.patternCount = oneOf({0, 1, 127, 128, 255, 65535, static_cast<int>(song.patterns.size())});
        break;
    case 7:
        song.missing.erase("VERS");
        song.version = oneOf({0u, 0x204u, 0x1u, 0xFFFFFFFFu});
        break;
    default:
        song.name.resize(size_t(oneOf({0, 1, 20, 255, 256, 300})), 'n');
        break;
    }
}

void SongMutator::mutateChunks(SongFields& song) {
    const int roll = between(0, 99);
    if (roll < 40) {
        const char* ids[] = {"PATN", "TEXT", "TRKN", "XXXX", "VERS", "DAIT", "DAPT", "D.T.", "SV19"};
        std::vector<uint8_t> data(size_t(chance(10) ? 0 : between(1, 64)));
        for (uint8_t& byte : data) {
            byte = static_cast<uint8_t>(between(0, 255));
        }
        const auto at = song.otherChunks.begin() + between(0, static_cast<int>(song.otherChunks.size()));
        song.otherChunks.insert(at, {oneOf(ids), data});
    } else if (roll < 60 && !song.otherChunks.empty()) {
        song.otherChunks.erase(song.otherChunks.begin() + between(0, static_cast<int>(song.otherChunks.size()) - 1));
    } else {
        const char* regular[] = {"VERS", "SV19", "S.Q.", "PATT", "INST"};
        const std::string id = oneOf(regular);
        if (song.missing.erase(id) == 0) {
            song.missing.insert(id);
        }
    }
}

// The cells' encoding switched, each note carried over.
void SongMutator::mutateFormat(SongFields& song) {
    song.missing.erase("PATT");
    if (chance(15)) {
        song.patternFormat = oneOf({1u, 0x322E3033u, 0xFFFFFFFFu});
        return;
    }
    const bool to204 = !song.is204();
    song.patternFormat = to204 ? SongFields::kFormat204 : 0;
    for (PatternFields& pattern : song.patterns) {
        for (CellSpec& cell : pattern.cells) {
            to204 ? toFormat204(cell) : toClassic(cell);
        }
    }
}

void SongMutator::crossOver(SongFields& into, const SongFields& from) {
    switch (between(0, 3)) {
    case 0:
        into.instruments = from.instruments;
        into.missing.erase("INST");
        break;
    case 1:
        into.patterns = from.patterns;
        into.order = from.order;
        into.restart = from.restart;
        into.patternCount = from.patternCount;
        into.patternFormat = from.patternFormat;
        into.tracks = from.tracks;
        break;
    case 2:
        for (const PatternFields& p : from.patterns) {
            if (chance(30) && into.patterns.size() < 128) {
                into.patterns.push_back(p);
                into.order.push_back(p.number);
            }
        }
        for (PatternFields& p : into.patterns) {
            reshape(p, into.tracks);
        }
        break;
    default:
        into.speed = from.speed;
        into.tempo = from.tempo;
        into.stereoMode = from.stereoMode;
        std::copy(std::begin(from.trackPan), std::end(from.trackPan), std::begin(into.trackPan));
        break;
    }
}

} // namespace ombrel::fuzz
