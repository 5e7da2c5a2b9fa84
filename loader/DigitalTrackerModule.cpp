// SPDX-License-Identifier: MIT
#include "loader/DigitalTrackerModule.h"

#include "loader/CellDecoding.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ombrel {

namespace {

// Packs four characters in the byte order readU32 uses, so "D.T." becomes 0x442E542E and ids can
// serve as case labels. The cast to uint8_t keeps a negative char from spreading its sign bits.
constexpr uint32_t chunkId(const char (&id)[5]) {
    return (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
           (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3]));
}

constexpr uint32_t kIdDT = chunkId("D.T.");
constexpr uint32_t kIdVERS = chunkId("VERS");
constexpr uint32_t kIdSV19 = chunkId("SV19");
constexpr uint32_t kIdSQ = chunkId("S.Q.");
constexpr uint32_t kIdPATT = chunkId("PATT");
constexpr uint32_t kIdINST = chunkId("INST");
constexpr uint32_t kIdDAPT = chunkId("DAPT");
constexpr uint32_t kIdDAIT = chunkId("DAIT");

constexpr int64_t kChunkHeaderSize = 8;
// The sum of the fields readINSTChunk takes per instrument; both have to change together.
constexpr int64_t kInstrumentEntrySize = 50;
// Besides feeding interpolation, this leaves room for the loop value written just behind a loop
// that ends with the sample.
constexpr int64_t kSampleTail = 8;

// Big-endian 16-bit pairs to little-endian: a plain loop the compiler turns
// into byte shuffles.
void swapPairs(uint8_t* dest, const uint8_t* source, int64_t pairs) {
    for (int64_t i = 0; i < pairs; ++i) {
        uint16_t value;
        // Copied through memcpy because the sample data may start at an odd address.
        std::memcpy(&value, source + 2 * i, 2);
        value = static_cast<uint16_t>((value >> 8) | (value << 8));
        std::memcpy(dest + 2 * i, &value, 2);
    }
}

} // namespace

DigitalTrackerModule::DigitalTrackerModule() {
    // trackPan has no initializer in the class; these values hold unless an "SV19" chunk replaces
    // them.
    std::fill(std::begin(trackPan), std::end(trackPan), 90);
}

DigitalTrackerModule::~DigitalTrackerModule() = default;

// Returns false so that a reader can record the reason and leave in one statement.
bool DigitalTrackerModule::fail(LoadFailureKind kind) {
    failure = LoadFailure{kind, chunkId_, chunkStart_};
    return false;
}

bool DigitalTrackerModule::need(int64_t count) {
    // Compares with the bytes left instead of adding to the position, so a huge count cannot
    // overflow.
    if (count < 0 || parser.position < 0 || count > parser.size - parser.position) {
        return fail(LoadFailureKind::ChunkPastEnd);
    }
    return true;
}

bool DigitalTrackerModule::load() {
    failure = LoadFailure{};
    loaded = false;
    if (fileData == nullptr || fileSize <= 0) {
        return fail(LoadFailureKind::NotAModule);
    }
    try {
        parser.attach(fileData, fileSize);
        int64_t chunkStart = 0;
        // A chunk header that does not fit in what is left ends the walk.
        while (fileSize - chunkStart >= kChunkHeaderSize) {
            parser.position = static_cast<int32_t>(chunkStart);
            const uint32_t id = parser.readU32();
            // Taken unsigned and added in 64 bits: the walk only moves on.
            const int64_t length = parser.readU32();
            chunkId_ = id;
            chunkStart_ = chunkStart;
            if (length == 0) {
                return fail(LoadFailureKind::ZeroLengthChunk);
            }
            bool ok = true;
            switch (id) {
            case kIdDT: ok = readDTChunk(length); break;
            case kIdSV19: ok = readSV19Chunk(length); break;
            case kIdSQ: ok = readSQChunk(length); break;
            case kIdPATT: ok = readPATTChunk(length); break;
            case kIdINST: ok = readINSTChunk(length); break;
            case kIdDAIT: ok = readDAITChunk(length); break;
            case kIdDAPT: ok = readDAPTChunk(length); break;
            case kIdVERS:
                ok = need(4);
                if (ok) {
                    version = static_cast<int32_t>(parser.readU32());
                }
                break;
            default: break; // "PATN", "TEXT", "TRKN" and unknown ids
            }
            if (!ok) {
                return false;
            }
            if (parser.overrun) {
                return fail(LoadFailureKind::ChunkPastEnd);
            }
            chunkStart += kChunkHeaderSize + length;
        }
        findPatternMovers();
    } catch (const std::bad_alloc&) {
        return fail(LoadFailureKind::OutOfMemory);
    }
    loaded = true;
    return true;
}

bool DigitalTrackerModule::readDTChunk(int64_t n) {
    // The fixed fields take 14 bytes; whatever the chunk has beyond them is the name.
    if (!need(14)) {
        return false;
    }
    parser.skip(2);
    // Only the high byte counts: 0x0100 is true, 0x00FF is false.
    panoramic = (parser.readU16() >> 8) != 0;
    parser.skip(2);
    int32_t newSpeed = static_cast<int32_t>(parser.readU16());
    int32_t newTempo = static_cast<int32_t>(parser.readU16());
    parser.skip(4);
    // A name longer than the field is cut; a chunk too short for one gives
    // an empty name.
    const int64_t nameLength = std::clamp<int64_t>(n - 14, 0, 255);
    if (!need(nameLength)) {
        return false;
    }
    // Up to 255 characters and a NUL are written, so name must hold 256 bytes.
    parser.readText(static_cast<int32_t>(nameLength), name);
    // Values out of range are replaced, not clamped: a speed of 40 becomes 6, and a tempo of 300
    // becomes 125.
    if (newSpeed < 1 || newSpeed > 31) {
        newSpeed = 6;
    }
    if (newTempo < 32 || newTempo > 255) {
        newTempo = 125;
    }
    speed = newSpeed;
    tempo = newTempo;
    return true;
}

bool DigitalTrackerModule::readSV19Chunk(int64_t) {
    // 102 bytes are required whatever length the chunk declares: 6 skipped, 64 of pan words and 32
    // of track bytes.
    if (!need(2 + 4 + kMaxTracks * 2 + kMaxTracks)) {
        return false;
    }
    parser.skip(2);
    parser.skip(4);
    for (int32_t& pan : trackPan) {
        pan = static_cast<int32_t>(parser.readU16());
    }
    for (int32_t& value : trackValues) {
        value = static_cast<int32_t>(parser.readU8());
    }
    return true;
}

bool DigitalTrackerModule::readSQChunk(int64_t) {
    if (!need(8)) {
        return false;
    }
    const int32_t count = static_cast<int32_t>(parser.readU16());
    const int32_t restart = static_cast<int32_t>(parser.readU16());
    parser.skip(4);
    if (!need(count)) {
        return false;
    }
    auto list = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    // Reads past the parser's own checks; the need(count) above is what keeps this in bounds.
    const uint8_t* entries = parser.data + parser.position;
    for (int32_t i = 0; i < count; ++i) {
        list[i] = entries[i];
    }
    parser.skip(count);
    // The count and the list change together, after the allocation that could throw.
    positionCount = count;
    restartPosition = restart;
    orderList = std::move(list);
    return true;
}

bool DigitalTrackerModule::readPATTChunk(int64_t) {
    if (!need(8)) {
        return false;
    }
    const int32_t tracks = static_cast<int32_t>(parser.readU16());
    const int32_t declared = static_cast<int32_t>(parser.readU16());
    const uint32_t format = parser.readU32();
    // Starts with empty slots, so a second "PATT" drops the patterns read so far.
    auto slots = std::make_unique<Pattern[]>(kPatternSlots);
    trackCount = tracks;
    patternCount = declared;
    patternFormat = format;
    patterns = std::move(slots);
    return true;
}

bool DigitalTrackerModule::readINSTChunk(int64_t) {
    if (!need(2)) {
        return false;
    }
    const int32_t count = static_cast<int32_t>(parser.readU16());
    // Checked before allocating, so a false count cannot claim memory for entries the image does
    // not hold.
    if (!need(count * kInstrumentEntrySize)) {
        return false;
    }
    auto records = std::make_unique<Instrument[]>(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        Instrument& ins = records[i];
        parser.skip(4);
        // Signed 32-bit as stored; the loop arithmetic runs in 64 bits.
        const int64_t length = static_cast<int32_t>(parser.readU32());
        const int32_t finetune = static_cast<int32_t>(parser.readU8());
        const int32_t volume = static_cast<int32_t>(parser.readU8());
        int64_t loopStart = static_cast<int32_t>(parser.readU32());
        int64_t loopLength = static_cast<int32_t>(parser.readU32());
        parser.readText(22, ins.name);
        const uint32_t format = parser.readU16();
        parser.skip(4);
        const int32_t sampleRate = static_cast<int32_t>(parser.readU32());

        // A loop starting in the last two bytes or later is dropped: with length 100, a start of
        // 98 is too late and 97 is kept.
        if (loopStart >= length - 2) {
            loopStart = 0;
            loopLength = 0;
        }
        const int32_t bits = static_cast<int32_t>(format & 0x7F);
        // For 16-bit samples only the loop length is doubled; the start is used as a byte offset
        // as stored.
        if (bits == 16) {
            loopLength *= 2;
        }
        // Must follow the doubling. A 16-bit sample of 1000 bytes with start 200 and stored length
        // 500 reaches 1200, so the loop is cut to 800.
        if (loopStart + loopLength > length) {
            loopLength = length - loopStart;
        }
        // Negative values (2^31 or more in the file, or a negative length
        // clamping the loop) describe no loop inside the sample.
        if (loopStart < 0 || loopLength < 0) {
            loopStart = 0;
            loopLength = 0;
        }
        ins.length = static_cast<int32_t>(length);
        ins.finetune = finetune;
        ins.volume = volume;
        ins.loopStart = static_cast<int32_t>(loopStart);
        ins.loopLength = static_cast<int32_t>(loopLength);
        ins.sampleRate = sampleRate;
        ins.bits = bits;
        ins.stereo = (format & 0x100) != 0;
    }
    numInstruments = count;
    instruments = std::move(records);
    // The old records took their sample blocks with them, so the running total starts again.
    sampleBytes_ = 0;
    return true;
}

bool DigitalTrackerModule::readDAITChunk(int64_t n) {
    if (!need(2)) {
        return false;
    }
    const int32_t index = static_cast<int32_t>(parser.readU16());
    const int64_t count = n - 2;
    if (count <= 0) {
        return true; // no sample bytes: the instrument keeps no data
    }
    if (!instruments || index >= numInstruments) {
        return true; // no such instrument: the chunk is skipped
    }
    if (!need(count)) {
        return false;
    }
    Instrument& ins = instruments[index];
    // Room for every byte of the chunk and of the declared length, and the
    // zero tail the voices' interpolation reads.
    const int64_t held = std::max<int64_t>(count, ins.length);
    const int64_t blockBytes = held + kSampleTail;
    const int64_t othersBytes = sampleBytes_ - ins.dataBytes;
    if (blockBytes > INT32_MAX || othersBytes + blockBytes > fileSize + maxSampleZeroFill) {
        return fail(LoadFailureKind::TooLarge); // more sample data declared than a module may hold
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(blockBytes)]);
    if (!block) {
        return fail(LoadFailureKind::OutOfMemory);
    }
    uint8_t* data = block.get();
    const uint8_t* source = parser.data + parser.position;
    if (ins.bits == 8) {
        std::memcpy(data, source, static_cast<size_t>(count));
        std::memset(data + count, 0, static_cast<size_t>(blockBytes - count));
        if (ins.loopLength > 0) {
            data[ins.loopStart + ins.loopLength] = data[ins.loopStart];
        }
    } else if (ins.bits == 16) {
        const int64_t pairs = count / 2;
        swapPairs(data, source, pairs);
        std::memset(data + 2 * pairs, 0, static_cast<size_t>(blockBytes - 2 * pairs));
        if (count % 2 != 0) {
            // The lone last byte is the high byte of the last value.
            data[count] = source[count - 1];
        }
        if (ins.loopLength > 0) {
            data[ins.loopStart + ins.loopLength] = data[ins.loopStart];
            data[ins.loopStart + ins.loopLength + 1] = data[ins.loopStart + 1];
        }
    } else {
        std::memset(data, 0, static_cast<size_t>(blockBytes));
    }
    parser.skip(count);
    ins.data = std::move(block);
    ins.dataBytes = static_cast<int32_t>(blockBytes);
    sampleBytes_ = othersBytes + blockBytes;
    return true;
}

bool DigitalTrackerModule::readDAPTChunk(int64_t) {
    if (!need(8)) {
        return false;
    }
    parser.skip(4);
    const int32_t number = static_cast<int32_t>(parser.readU16());
    const int32_t rows = static_cast<int32_t>(parser.readU16());
    if (!patterns || number >= kPatternSlots) {
        return true; // no such slot: the chunk is skipped
    }
    const int64_t cellCount = int64_t(rows) * trackCount;
    if (cellCount > 0 && patternFormat != kPatternFormatClassic &&
        patternFormat != kPatternFormat204) {
        return fail(LoadFailureKind::UnsupportedPatternFormat);
    }
    if (!need(cellCount * 4)) {
        return false;
    }
    auto cells = std::make_unique<NoteCell[]>(static_cast<size_t>(cellCount));
    const uint8_t* bytes = parser.data + parser.position;
    if (patternFormat == kPatternFormat204) {
        if (!periods204_) {
            periods204_.emplace();
        }
        for (int64_t i = 0; i < cellCount; ++i) {
            cells[i] = decode204Cell(bytes + 4 * i, *periods204_);
        }
    } else {
        for (int64_t i = 0; i < cellCount; ++i) {
            cells[i] = decodeClassicCell(bytes + 4 * i);
        }
    }
    parser.skip(cellCount * 4);
    Pattern& slot = patterns[number];
    slot.cells = std::move(cells);
    slot.rows = rows;
    slot.tracks = trackCount;
    slot.movers = nullptr;
    slot.flows = nullptr;
    return true;
}

void DigitalTrackerModule::findPatternMovers() {
    if (!patterns) {
        return;
    }
    // One block for the rows of every pattern (an allocation each would
    // make most of a module's).
    size_t rows = 0;
    for (int32_t i = 0; i < kPatternSlots; ++i) {
        rows += patterns[i].cells != nullptr ? static_cast<size_t>(patterns[i].rows) : 0;
    }
    if (rows == 0) {
        return;
    }
    moverRows = std::make_unique<uint32_t[]>(rows);
    rowFlows = std::make_unique<RowFlow[]>(rows);
    uint32_t* movers = moverRows.get();
    RowFlow* flows = rowFlows.get();
    for (int32_t i = 0; i < kPatternSlots; ++i) {
        if (patterns[i].cells != nullptr) {
            patterns[i].findMovers(movers, flows, positionCount);
            movers += patterns[i].rows;
            flows += patterns[i].rows;
        }
    }
}

} // namespace ombrel
