// SPDX-License-Identifier: MIT
#include "support/DtmBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace ombrel::test {

// Keeps the low 8 bits only; a negative int passed in wraps, so -1 is written as 0xFF.
void putU8(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
}

// High byte first: 0x1234 becomes 12 34. Higher bits are dropped, so 70000 is written as 4464.
void putU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Writes exactly `width` bytes: longer text is cut, shorter text is filled with zeros. Text that
// fills the width gets no terminating zero.
void putText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
}

InstrumentSpec InstrumentSpec::from8(std::vector<int8_t> samples) {
    InstrumentSpec spec;
    spec.bits = 8;
    spec.bytes.reserve(samples.size());
    for (int8_t s : samples) {
        spec.bytes.push_back(static_cast<uint8_t>(s));
    }
    return spec;
}

// The samples are stored high byte first, whatever the host's byte order: -2 becomes FF FE.
InstrumentSpec InstrumentSpec::from16(std::vector<int16_t> samples) {
    InstrumentSpec spec;
    spec.bits = 16;
    spec.bytes.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        putU16(spec.bytes, static_cast<uint16_t>(s));
    }
    return spec;
}

DtmBuilder::DtmBuilder() {
    std::fill(std::begin(trackPan_), std::end(trackPan_), 90);
}

DtmBuilder& DtmBuilder::setName(std::string name) {
    name_ = std::move(name);
    return *this;
}

DtmBuilder& DtmBuilder::setSpeed(int speed) {
    speed_ = speed;
    return *this;
}

DtmBuilder& DtmBuilder::setTempo(int tempo) {
    tempo_ = tempo;
    return *this;
}

DtmBuilder& DtmBuilder::setPanoramic(bool panoramic) {
    stereoMode_ = panoramic ? 0xFF : 0;
    return *this;
}

// Shares its first byte with setPanoramic, so the later of the two calls decides it. setPanoramic
// leaves the second byte alone.
DtmBuilder& DtmBuilder::setStereoModeBytes(int modeByte, int nextByte) {
    stereoMode_ = modeByte;
    stereoNext_ = nextByte;
    return *this;
}

// build() writes cells for this many tracks. setCell does not compare its track with this count,
// so a cell on a higher track is kept but not written.
DtmBuilder& DtmBuilder::setTracks(int tracks) {
    tracks_ = tracks;
    return *this;
}

DtmBuilder& DtmBuilder::setFormat204(bool format204) {
    // build() compares with this same number to choose the cell encoding, so the two must change
    // together. Any other format gets classic cells.
    patternFormat_ = format204 ? 0x322E3034u : 0u;
    return *this;
}

DtmBuilder& DtmBuilder::setPatternFormat(uint32_t format) {
    patternFormat_ = format;
    return *this;
}

// Changes only the count declared in the PATT chunk; the patterns written stay those that were
// added. A negative count declares their real number.
DtmBuilder& DtmBuilder::setPatternCount(int count) {
    patternCount_ = count;
    return *this;
}

DtmBuilder& DtmBuilder::setOrder(std::vector<int> order, int restart) {
    // Remembered apart from the list itself, so that an order set to empty is written as empty and
    // not replaced by the default one.
    orderSet_ = true;
    order_ = std::move(order);
    restart_ = restart;
    return *this;
}

DtmBuilder& DtmBuilder::setTrackPan(int track, int pan) {
    if (track < 0 || track >= 32) {
        throw std::out_of_range("DtmBuilder::setTrackPan: tracks 0..31");
    }
    trackPan_[track] = pan;
    return *this;
}

DtmBuilder& DtmBuilder::setTrackValue(int track, int value) {
    if (track < 0 || track >= 32) {
        throw std::out_of_range("DtmBuilder::setTrackValue: tracks 0..31");
    }
    trackValues_[track] = value;
    return *this;
}

DtmBuilder& DtmBuilder::setVersion(uint32_t version) {
    version_ = version;
    return *this;
}

// Returns the number that cells use, which starts at 1, whereas the DAIT chunks count instruments
// from 0.
int DtmBuilder::addInstrument(const InstrumentSpec& instrument) {
    instruments_.push_back(instrument);
    return static_cast<int>(instruments_.size());
}

// Returns the index that setCell and setPatternNumber take, from 0. The pattern's number in the
// file starts out the same.
int DtmBuilder::addPattern(int rows) {
    PatternSpec pattern;
    pattern.rows = rows;
    pattern.number = static_cast<int>(patterns_.size());
    patterns_.push_back(std::move(pattern));
    return static_cast<int>(patterns_.size()) - 1;
}

// Changes the number in the pattern's chunk and in the default order, but not the index by which
// the builder finds it. An unknown index throws.
DtmBuilder& DtmBuilder::setPatternNumber(int pattern, int number) {
    patterns_.at(pattern).number = number;
    return *this;
}

DtmBuilder& DtmBuilder::setCell(int pattern, int row, int track, const CellSpec& cell) {
    PatternSpec& p = patterns_.at(pattern);
    if (row < 0 || row >= p.rows || track < 0) {
        throw std::out_of_range("DtmBuilder::setCell: no such cell");
    }
    // A second cell at the same place replaces the first.
    p.cells[{row, track}] = cell;
    return *this;
}

DtmBuilder& DtmBuilder::addRawChunk(std::string id, std::vector<uint8_t> data) {
    rawChunks_.emplace_back(std::move(id), std::move(data));
    return *this;
}

// Drops every chunk build() would make with this id, such as all DAPT chunks at once. Raw chunks
// are not affected, so a test can omit a chunk and add its own bytes under the same id.
DtmBuilder& DtmBuilder::omitChunk(const std::string& id) {
    omitted_.insert(id);
    return *this;
}

bool DtmBuilder::wants(const std::string& id) const {
    return omitted_.count(id) == 0;
}

// The instrument's two nibbles are split between the first and third byte. Instrument 0x12, period
// 428 (0x1AC), effect 10 and parameter 0x20 give 11 AC 2A 20. Periods above 4095 lose their upper
// bits; note, octave and volume are not written.
std::vector<uint8_t> DtmBuilder::encodeClassicCell(const CellSpec& cell) {
    std::vector<uint8_t> out;
    putU8(out, (cell.instrument & 0xF0) | ((cell.period >> 8) & 0x0F));
    putU8(out, cell.period & 0xFF);
    putU8(out, ((cell.instrument & 0x0F) << 4) | (cell.effect & 0x0F));
    putU8(out, cell.param & 0xFF);
    return out;
}

// Packs the cell into one 32-bit word and ignores the period. Octave 4, note 1, volume 32,
// instrument 2, effect 10 and parameter 0x20 give 41 80 2A 20. Volume and instrument have six bits
// each, so 64 wraps to 0.
std::vector<uint8_t> DtmBuilder::encode204Cell(const CellSpec& cell) {
    const uint32_t word = (static_cast<uint32_t>(cell.octave & 0x0F) << 28) |
                          (static_cast<uint32_t>(cell.note & 0x0F) << 24) |
                          (static_cast<uint32_t>(cell.volume & 0x3F) << 18) |
                          (static_cast<uint32_t>(cell.instrument & 0x3F) << 12) |
                          (static_cast<uint32_t>(cell.effect & 0x0F) << 8) |
                          static_cast<uint32_t>(cell.param & 0xFF);
    std::vector<uint8_t> out;
    putU32(out, word);
    return out;
}

// The declared length is written without comparing it to the data, so the two may differ.
std::vector<uint8_t> DtmBuilder::chunkDeclaring(const std::string& id, uint32_t declaredLength,
                                                const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() + 8);
    putText(out, id, 4);
    putU32(out, declaredLength);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The length covers the data alone, not the 8 bytes of id and length before it.
std::vector<uint8_t> DtmBuilder::chunk(const std::string& id, const std::vector<uint8_t>& data) {
    return chunkDeclaring(id, static_cast<uint32_t>(data.size()), data);
}

std::vector<uint8_t> DtmBuilder::build() const {
    std::vector<uint8_t> image;
    auto append = [&image](const std::string& id, const std::vector<uint8_t>& data) {
        const std::vector<uint8_t> c = chunk(id, data);
        image.insert(image.end(), c.begin(), c.end());
    };

    if (wants("D.T.")) {
        std::vector<uint8_t> d;
        putU16(d, 0);
        putU8(d, stereoMode_);
        putU8(d, stereoNext_);
        putU16(d, 0);
        putU16(d, speed_);
        putU16(d, tempo_);
        putU32(d, 0);
        // The name comes last, without padding or terminator, so only the chunk's length tells
        // where it ends.
        putText(d, name_, name_.size());
        append("D.T.", d);
    }
    if (wants("VERS")) {
        std::vector<uint8_t> d;
        putU32(d, version_);
        append("VERS", d);
    }
    if (wants("SV19")) {
        std::vector<uint8_t> d;
        putU16(d, 0);
        putU32(d, 0);
        for (int pan : trackPan_) {
            putU16(d, pan);
        }
        for (int value : trackValues_) {
            putU8(d, value);
        }
        append("SV19", d);
    }
    if (wants("S.Q.")) {
        std::vector<int> order = order_;
        // Without an order of its own the song plays each pattern once, as added, by its file
        // number.
        if (!orderSet_) {
            for (const PatternSpec& p : patterns_) {
                order.push_back(p.number);
            }
        }
        std::vector<uint8_t> d;
        putU16(d, static_cast<uint32_t>(order.size()));
        putU16(d, restart_);
        putU32(d, 0);
        for (int entry : order) {
            putU8(d, entry);
        }
        append("S.Q.", d);
    }
    if (wants("PATT")) {
        std::vector<uint8_t> d;
        putU16(d, tracks_);
        putU16(d, patternCount_ >= 0 ? patternCount_ : static_cast<int>(patterns_.size()));
        putU32(d, patternFormat_);
        append("PATT", d);
    }
    if (wants("INST")) {
        std::vector<uint8_t> d;
        putU16(d, static_cast<uint32_t>(instruments_.size()));
        for (const InstrumentSpec& ins : instruments_) {
            putU32(d, 0);
            // A length of 0 or more is declared even when it differs from the data; a negative one
            // stands for the real size in bytes.
            putU32(d, ins.length >= 0 ? static_cast<uint32_t>(ins.length)
                                      : static_cast<uint32_t>(ins.bytes.size()));
            putU8(d, ins.finetune);
            putU8(d, ins.volume);
            putU32(d, static_cast<uint32_t>(ins.loopStart));
            putU32(d, static_cast<uint32_t>(ins.loopLength));
            putText(d, ins.name, 22);
            // Bit 8 marks stereo and the low seven bits hold the depth: 16-bit stereo is 0x110.
            putU16(d, (ins.stereo ? 0x100u : 0u) | static_cast<uint32_t>(ins.bits & 0x7F));
            putU32(d, 0);
            putU32(d, static_cast<uint32_t>(ins.sampleRate));
        }
        append("INST", d);
    }
    if (wants("DAPT")) {
        const bool is204 = patternFormat_ == 0x322E3034u;
        for (const PatternSpec& p : patterns_) {
            std::vector<uint8_t> d;
            d.reserve(8 + static_cast<size_t>(p.rows) * static_cast<size_t>(tracks_) * 4);
            putU32(d, 0);
            putU16(d, p.number);
            putU16(d, p.rows);
            for (int row = 0; row < p.rows; ++row) {
                for (int track = 0; track < tracks_; ++track) {
                    auto it = p.cells.find({row, track});
                    if (it == p.cells.end()) {
                        // Cells are stored without positions, so an empty one must still take its
                        // four bytes or all later cells would shift.
                        putU32(d, 0);
                        continue;
                    }
                    const std::vector<uint8_t> cell =
                        is204 ? encode204Cell(it->second) : encodeClassicCell(it->second);
                    d.insert(d.end(), cell.begin(), cell.end());
                }
            }
            append("DAPT", d);
        }
    }
    if (wants("DAIT")) {
        for (size_t i = 0; i < instruments_.size(); ++i) {
            const InstrumentSpec& ins = instruments_[i];
            // The instrument keeps its INST entry and its index, so the data of later instruments
            // still names the right one.
            if (!ins.writeData) {
                continue;
            }
            std::vector<uint8_t> d;
            d.reserve(ins.bytes.size() + 2);
            putU16(d, static_cast<uint32_t>(i));
            d.insert(d.end(), ins.bytes.begin(), ins.bytes.end());
            append("DAIT", d);
        }
    }
    // Raw chunks follow all others, in the order they were added.
    for (const auto& [id, data] : rawChunks_) {
        append(id, data);
    }
    return image;
}

} // namespace ombrel::test
