// SPDX-License-Identifier: MIT
#include "SongFields.h"

#include <algorithm>
#include <cstring>

namespace ombrel::fuzz {

using test::CellSpec;
using test::DtmBuilder;
using test::InstrumentSpec;

namespace {

constexpr size_t kInstrumentRecord = 50;

// Big-endian reads inside one chunk's data; 0 past its end.
class ChunkReader {
public:
    ChunkReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t u8() { return at_ < size_ ? data_[at_++] : (at_++, 0u); }
    uint32_t u16() {
        const uint32_t high = u8();
        return high << 8 | u8();
    }
    uint32_t u32() {
        const uint32_t high = u16();
        return high << 16 | u16();
    }
    void skip(size_t count) { at_ += count; }
    size_t left() const { return at_ < size_ ? size_ - at_ : 0; }
    const uint8_t* here() const { return data_ + std::min(at_, size_); }
    std::vector<uint8_t> rest() const { return std::vector<uint8_t>(here(), data_ + size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Text of a fixed field without the NULs that pad it.
std::string paddedText(const uint8_t* bytes, size_t width) {
    size_t end = width;
    while (end > 0 && bytes[end - 1] == 0) {
        --end;
    }
    return std::string(reinterpret_cast<const char*>(bytes), end);
}

void readHeader(ChunkReader in, size_t size, SongFields& fields) {
    in.skip(2);
    fields.stereoMode = static_cast<int>(in.u8());
    fields.stereoNext = static_cast<int>(in.u8());
    in.skip(2);
    fields.speed = static_cast<int>(in.u16());
    fields.tempo = static_cast<int>(in.u16());
    in.skip(4);
    fields.name = size > 14 ? std::string(reinterpret_cast<const char*>(in.here()), in.left()) : std::string();
}

void readTrackPans(ChunkReader in, SongFields& fields) {
    in.skip(6);
    for (int& pan : fields.trackPan) {
        pan = static_cast<int>(in.u16());
    }
    for (int& value : fields.trackValues) {
        value = static_cast<int>(in.u8());
    }
}

void readOrder(ChunkReader in, SongFields& fields) {
    const size_t count = in.u16();
    fields.restart = static_cast<int>(in.u16());
    in.skip(4);
    fields.order.clear();
    for (size_t i = 0; i < count && in.left() > 0; ++i) {
        fields.order.push_back(static_cast<int>(in.u8()));
    }
}

void readInstruments(ChunkReader in, SongFields& fields) {
    const size_t declared = in.u16();
    const size_t count = std::min(declared, in.left() / kInstrumentRecord);
    fields.instruments.assign(count, InstrumentSpec{});
    for (InstrumentSpec& ins : fields.instruments) {
        in.skip(4);
        ins.length = static_cast<int>(in.u32());
        ins.finetune = static_cast<int>(in.u8());
        ins.volume = static_cast<int>(in.u8());
        ins.loopStart = static_cast<int>(in.u32());
        ins.loopLength = static_cast<int>(in.u32());
        ins.name = paddedText(in.here(), 22);
        in.skip(22);
        const uint32_t format = in.u16();
        ins.bits = static_cast<int>(format & 0x7F);
        ins.stereo = (format & 0x100) != 0;
        in.skip(4);
        ins.sampleRate = static_cast<int>(in.u32());
        ins.writeData = false;
    }
}

void readPattern(ChunkReader in, SongFields& fields) {
    in.skip(4);
    PatternFields pattern;
    pattern.number = static_cast<int>(in.u16());
    pattern.rows = static_cast<int>(in.u16());
    pattern.width = fields.tracks;
    const size_t cells = std::min(size_t(pattern.rows) * size_t(pattern.width), in.left() / 4);
    pattern.cells.resize(cells);
    for (CellSpec& cell : pattern.cells) {
        const uint32_t word = in.u32();
        if (fields.is204()) {
            cell.octave = static_cast<int>(word >> 28);
            cell.note = static_cast<int>(word >> 24 & 0x0F);
            cell.volume = static_cast<int>(word >> 18 & 0x3F);
            cell.instrument = static_cast<int>(word >> 12 & 0x3F);
        } else {
            // Any other format is written as classic cells, which keep all
            // 32 bits.
            cell.instrument = static_cast<int>((word >> 24 & 0xF0) | (word >> 12 & 0x0F));
            cell.period = static_cast<int>(word >> 16 & 0x0FFF);
        }
        cell.effect = static_cast<int>(word >> 8 & 0x0F);
        cell.param = static_cast<int>(word & 0xFF);
    }
    fields.patterns.push_back(std::move(pattern));
}

// The chunk walk; false when the first chunk is not "D.T.".
bool walkChunks(const uint8_t* image, size_t size, SongFields& fields) {
    bool patterns = false;
    for (size_t at = 0; at + 8 <= size;) {
        const std::string id(reinterpret_cast<const char*>(image + at), 4);
        const uint32_t declared = uint32_t(image[at + 4]) << 24 | uint32_t(image[at + 5]) << 16 |
                                  uint32_t(image[at + 6]) << 8 | image[at + 7];
        const size_t length = std::min<size_t>(declared, size - at - 8);
        const uint8_t* data = image + at + 8;
        const ChunkReader in(data, length);
        if (at == 0 && id != "D.T.") {
            return false;
        }
        fields.missing.erase(id);
        if (declared == 0) {
            fields.otherChunks.emplace_back(id, std::vector<uint8_t>());
        } else if (id == "D.T.") {
            readHeader(in, length, fields);
        } else if (id == "VERS") {
            fields.version = ChunkReader(in).u32();
        } else if (id == "SV19") {
            readTrackPans(in, fields);
        } else if (id == "S.Q.") {
            readOrder(in, fields);
        } else if (id == "PATT") {
            ChunkReader header(in);
            fields.tracks = static_cast<int>(header.u16());
            fields.patternCount = static_cast<int>(header.u16());
            fields.patternFormat = header.u32();
            patterns = true;
        } else if (id == "INST") {
            readInstruments(in, fields);
        } else if (id == "DAPT" && patterns) {
            readPattern(in, fields);
        } else if (id == "DAIT" && length >= 2 && ChunkReader(in).u16() < fields.instruments.size()) {
            InstrumentSpec& ins = fields.instruments[ChunkReader(in).u16()];
            ins.bytes.assign(data + 2, data + length);
            ins.writeData = true;
        } else {
            fields.otherChunks.emplace_back(id, std::vector<uint8_t>(data, data + length));
        }
        at += 8 + size_t(declared);
    }
    return size >= 8;
}

} // namespace

CellSpec PatternFields::cell(int row, int track) const {
    const size_t at = size_t(row) * size_t(width) + size_t(track);
    return track < width && at < cells.size() ? cells[at] : CellSpec{};
}

void PatternFields::setCell(int row, int track, const CellSpec& value) {
    const size_t at = size_t(row) * size_t(width) + size_t(track);
    if (cells.size() <= at) {
        cells.resize(at + 1);
    }
    cells[at] = value;
}

SongFields::SongFields() {
    std::fill(std::begin(trackPan), std::end(trackPan), 90);
    missing = {"VERS", "SV19", "S.Q.", "PATT", "INST"};
}

size_t SongFields::imageSize() const {
    auto has = [this](const char* id) { return missing.count(id) == 0; };
    size_t size = 8 + 14 + name.size();
    size += has("VERS") ? 12 : 0;
    size += has("SV19") ? 8 + 6 + 64 + 32 : 0;
    size += has("S.Q.") ? 16 + order.size() : 0;
    size += has("PATT") ? 16 : 0;
    if (has("INST")) {
        size += 10 + kInstrumentRecord * instruments.size();
        for (const InstrumentSpec& ins : instruments) {
            size += ins.writeData ? 10 + ins.bytes.size() : 0;
        }
    }
    if (has("PATT")) {
        for (const PatternFields& p : patterns) {
            size += 16 + 4 * size_t(p.rows) * size_t(std::max(tracks, 0));
        }
    }
    for (const auto& chunk : otherChunks) {
        size += 8 + chunk.second.size();
    }
    return size;
}

bool readSongFields(const uint8_t* image, size_t size, SongFields& fields) {
    fields = SongFields();
    return walkChunks(image, size, fields);
}

std::vector<uint8_t> writeSongFields(const SongFields& fields) {
    DtmBuilder b;
    b.setName(fields.name).setSpeed(fields.speed).setTempo(fields.tempo);
    b.setStereoModeBytes(fields.stereoMode, fields.stereoNext).setVersion(fields.version);
    for (int t = 0; t < 32; ++t) {
        b.setTrackPan(t, fields.trackPan[t]).setTrackValue(t, fields.trackValues[t]);
    }
    b.setOrder(fields.order, fields.restart);
    b.setTracks(fields.tracks).setPatternCount(fields.patternCount).setPatternFormat(fields.patternFormat);
    for (const InstrumentSpec& ins : fields.instruments) {
        b.addInstrument(ins);
    }
    for (const PatternFields& p : fields.patterns) {
        const int pattern = b.addPattern(p.rows);
        b.setPatternNumber(pattern, p.number);
        const int width = std::min(p.width, fields.tracks);
        for (size_t i = 0; i < p.cells.size() && p.width > 0; ++i) {
            const int row = static_cast<int>(i / size_t(p.width));
            const int track = static_cast<int>(i % size_t(p.width));
            const CellSpec& cell = p.cells[i];
            const bool empty = cell.period == 0 && cell.instrument == 0 && cell.effect == 0 && cell.param == 0 &&
                               cell.volume == 0 && cell.octave == 0 && cell.note == 0;
            if (!empty && track < width && row < p.rows) {
                b.setCell(pattern, row, track, cell);
            }
        }
    }
    for (const std::string& id : fields.missing) {
        b.omitChunk(id);
    }
    if (fields.missing.count("PATT") != 0) {
        b.omitChunk("DAPT");
    }
    if (fields.missing.count("INST") != 0) {
        b.omitChunk("DAIT");
    }
    for (const auto& [id, data] : fields.otherChunks) {
        b.addRawChunk(id, data);
    }
    return b.build();
}

} // namespace ombrel::fuzz
