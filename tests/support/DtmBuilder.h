// SPDX-License-Identifier: MIT
#pragma once

// Writes DTM module images for tests: every chunk the loader reads, both
// cell encodings, 8- and 16-bit, mono and stereo instruments, loops.
//
//   DtmBuilder b;
//   b.setName("song").setTracks(4);
//   int ins = b.addInstrument(InstrumentSpec::from8({1, 2, 3, 4}));
//   int p = b.addPattern(64);
//   b.setCell(p, 0, 0, {.period = 428, .instrument = ins});
//   std::vector<uint8_t> image = b.build();

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

// One pattern cell. Classic cells use period / instrument / effect / param;
// 2.04 cells use octave / note / volume / instrument / effect / param.
struct CellSpec {
    int period = 0;
    int instrument = 0;
    int effect = 0;
    int param = 0;
    int volume = 0;
    int octave = 0;
    int note = 0;
};

// One instrument as the file stores it.
struct InstrumentSpec {
    std::string name;
    int bits = 8;
    bool stereo = false;
    int volume = 64;
    int finetune = 0;
    // As the file stores them: loop start in bytes; loop length in bytes for
    // 8-bit samples and in 16-bit values for 16-bit samples.
    int loopStart = 0;
    int loopLength = 0;
    int sampleRate = 8363;
    int length = -1; // the "INST" length field; -1: the size of `bytes`
    std::vector<uint8_t> bytes; // the "DAIT" sample bytes, file order (16-bit big-endian)
    bool writeData = true;      // false: no "DAIT" chunk for this instrument

    static InstrumentSpec from8(std::vector<int8_t> samples);
    static InstrumentSpec from16(std::vector<int16_t> samples);
};

class DtmBuilder {
public:
    DtmBuilder();

    DtmBuilder& setName(std::string name);
    DtmBuilder& setSpeed(int speed);
    DtmBuilder& setTempo(int tempo);
    // true writes the stereo-mode byte FF, false writes 0.
    DtmBuilder& setPanoramic(bool panoramic);
    // The raw stereo-mode byte (offset 2) and the byte after it (offset 3).
    DtmBuilder& setStereoModeBytes(int modeByte, int nextByte);
    DtmBuilder& setTracks(int tracks);
    DtmBuilder& setFormat204(bool format204 = true);
    // Any 32-bit value for the "PATT" cell-encoding field.
    DtmBuilder& setPatternFormat(uint32_t format);
    // The "PATT" pattern count; by default the number of patterns added.
    DtmBuilder& setPatternCount(int count);
    // The "S.Q." order list; by default every added pattern once, in order.
    DtmBuilder& setOrder(std::vector<int> order, int restart = 0);
    DtmBuilder& setTrackPan(int track, int pan);
    DtmBuilder& setTrackValue(int track, int value);
    DtmBuilder& setVersion(uint32_t version);

    // Returns the instrument's 1-based number.
    int addInstrument(const InstrumentSpec& instrument);
    // Returns the 0-based pattern number. Cells not set are all zero bytes.
    int addPattern(int rows);
    // The number written into the pattern's "DAPT" chunk (default: its index).
    DtmBuilder& setPatternNumber(int pattern, int number);
    DtmBuilder& setCell(int pattern, int row, int track, const CellSpec& cell);

    // Appended after the regular chunks, in the order added.
    DtmBuilder& addRawChunk(std::string id, std::vector<uint8_t> data);
    // Leaves out every chunk with this id ("VERS", "SV19", "S.Q.", "PATT",
    // "INST", "DAPT", "DAIT"; "D.T." too, for images that are not modules).
    DtmBuilder& omitChunk(const std::string& id);

    // "D.T.", "VERS", "SV19", "S.Q.", "PATT", "INST", "DAPT"..., "DAIT"...,
    // then the raw chunks.
    std::vector<uint8_t> build() const;

    // The four bytes of one cell in the given encoding.
    static std::vector<uint8_t> encodeClassicCell(const CellSpec& cell);
    static std::vector<uint8_t> encode204Cell(const CellSpec& cell);
    // One chunk: id, big-endian data length, data.
    static std::vector<uint8_t> chunk(const std::string& id, const std::vector<uint8_t>& data);
    // One chunk whose header declares `declaredLength` whatever the data.
    static std::vector<uint8_t> chunkDeclaring(const std::string& id, uint32_t declaredLength,
                                               const std::vector<uint8_t>& data);

private:
    struct PatternSpec {
        int rows = 0;
        int number = 0;
        std::map<std::pair<int, int>, CellSpec> cells; // (row, track)
    };

    bool wants(const std::string& id) const;

    std::string name_;
    int speed_ = 6;
    int tempo_ = 125;
    int stereoMode_ = 0;
    int stereoNext_ = 0;
    int tracks_ = 4;
    uint32_t patternFormat_ = 0;
    int patternCount_ = -1;
    bool orderSet_ = false;
    std::vector<int> order_;
    int restart_ = 0;
    int trackPan_[32];
    int trackValues_[32] = {};
    uint32_t version_ = 0;
    std::vector<InstrumentSpec> instruments_;
    std::vector<PatternSpec> patterns_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> rawChunks_;
    std::set<std::string> omitted_;
};

// Big-endian appenders for hand-made chunk data.
void putU8(std::vector<uint8_t>& out, uint32_t value);
void putU16(std::vector<uint8_t>& out, uint32_t value);
void putU32(std::vector<uint8_t>& out, uint32_t value);
void putText(std::vector<uint8_t>& out, const std::string& text, size_t width);

} // namespace ombrel::test
