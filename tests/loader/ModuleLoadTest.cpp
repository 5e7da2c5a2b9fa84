// SPDX-License-Identifier: MIT
#include "LoaderTestUtil.h"

#include "loader/DigitalTrackerModule.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ombrel {
namespace {

using test::CellSpec;
using test::DtmBuilder;
using test::InstrumentSpec;
using test::loadImage;

std::vector<uint8_t> sampleBytes(const Instrument& ins) {
    return std::vector<uint8_t>(ins.data.get(), ins.data.get() + ins.dataBytes);
}

InstrumentSpec looped8(std::vector<int8_t> samples, int loopStart, int loopLength) {
    InstrumentSpec spec = InstrumentSpec::from8(std::move(samples));
    spec.loopStart = loopStart;
    spec.loopLength = loopLength;
    return spec;
}

TEST(DigitalTrackerModule, FreshModuleDefaults) {
    DigitalTrackerModule module;
    EXPECT_EQ(module.instrumentCount(), 0);
    EXPECT_EQ(module.speed, 6);
    EXPECT_EQ(module.tempo, 125);
    EXPECT_FALSE(module.loaded);
    EXPECT_FALSE(module.panoramic);
    for (int pan : module.trackPan) {
        EXPECT_EQ(pan, 90);
    }
    const Pattern slot;
    EXPECT_EQ(slot.rows, 0);
    EXPECT_EQ(slot.tracks, 0);
    EXPECT_EQ(slot.cells, nullptr);
    const NoteCell cell;
    EXPECT_EQ(cell.period, 428);
}

TEST(DigitalTrackerModule, HeaderOnlyImageLoads) {
    auto module = loadImage(test::headerOnly().setName("Falcon").setSpeed(4).setTempo(140).build());
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->loaded);
    EXPECT_STREQ(module->name, "Falcon");
    EXPECT_EQ(module->speed, 4);
    EXPECT_EQ(module->tempo, 140);
    EXPECT_EQ(module->instruments, nullptr);
    EXPECT_EQ(module->orderList, nullptr);
    EXPECT_EQ(module->patterns, nullptr);
    EXPECT_EQ(module->patternCount, 0);
    EXPECT_EQ(module->instrumentCount(), 0);
}

TEST(DigitalTrackerModule, SongNameLengths) {
    auto empty = loadImage(test::headerOnly().build()); // a 14-byte "D.T." chunk
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty->name, "");

    // The name keeps its bytes, NULs included, and is cut to 255.
    auto withNul = loadImage(test::headerOnly().setName(std::string("a\0b", 3)).build());
    ASSERT_TRUE(withNul);
    EXPECT_EQ(std::memcmp(withNul->name, "a\0b\0", 4), 0);

    const std::string longName(300, 'n');
    auto cut = loadImage(test::headerOnly().setName(longName).build());
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::strlen(cut->name), 255u);

    // A "D.T." chunk shorter than its 14 fixed bytes: empty name, and its
    // readers run on into the next chunk's bytes.
    std::vector<uint8_t> fields = {0, 0, 0xFF, 0, 0, 0, 0, 5, 0, 0x80};
    std::vector<uint8_t> vers;
    test::putU32(vers, 7);
    auto shortHeader = loadImage(test::concat(DtmBuilder::chunk("D.T.", fields),
                                              DtmBuilder::chunk("VERS", vers)));
    ASSERT_TRUE(shortHeader);
    EXPECT_STREQ(shortHeader->name, "");
    EXPECT_TRUE(shortHeader->panoramic);
    EXPECT_EQ(shortHeader->speed, 5);
    EXPECT_EQ(shortHeader->tempo, 128);
    EXPECT_EQ(shortHeader->version, 7);
}

TEST(DigitalTrackerModule, SpeedAndTempoCorrections) {
    struct Case {
        int value, expected;
    };
    for (const Case& c : {Case{0, 6}, Case{1, 1}, Case{31, 31}, Case{32, 6}, Case{65535, 6}}) {
        auto module = loadImage(test::headerOnly().setSpeed(c.value).build());
        ASSERT_TRUE(module);
        EXPECT_EQ(module->speed, c.expected) << "speed " << c.value;
    }
    for (const Case& c : {Case{31, 125}, Case{32, 32}, Case{255, 255}, Case{256, 125}, Case{0, 125}}) {
        auto module = loadImage(test::headerOnly().setTempo(c.value).build());
        ASSERT_TRUE(module);
        EXPECT_EQ(module->tempo, c.expected) << "tempo " << c.value;
    }
}

TEST(DigitalTrackerModule, StereoModeByte) {
    struct Case {
        int mode, next;
        bool panoramic;
    };
    for (const Case& c : {Case{0xFF, 0, true}, Case{0, 0, false}, Case{0, 0xFF, false}, Case{1, 0, true}}) {
        auto module = loadImage(test::headerOnly().setStereoModeBytes(c.mode, c.next).build());
        ASSERT_TRUE(module);
        EXPECT_EQ(module->panoramic, c.panoramic) << c.mode << "/" << c.next;
    }
}

TEST(DigitalTrackerModule, TrackSettingsVersionAndOrder) {
    DtmBuilder b;
    b.setVersion(0x0204).setTrackPan(0, 0).setTrackPan(31, 1000).setTrackValue(5, 200);
    b.setTracks(8).setPatternCount(42).setOrder({3, 0, 255, 7}, 2);
    auto module = loadImage(b.build());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->version, 0x0204);
    EXPECT_EQ(module->trackPan[0], 0);
    EXPECT_EQ(module->trackPan[1], 90);
    EXPECT_EQ(module->trackPan[31], 1000); // stored without a range check
    EXPECT_EQ(module->trackValues[5], 200);
    EXPECT_EQ(module->trackCount, 8);
    EXPECT_EQ(module->patternCount, 42);
    ASSERT_EQ(module->positionCount, 4);
    EXPECT_EQ(module->restartPosition, 2);
    EXPECT_EQ(module->orderList[0], 3);
    EXPECT_EQ(module->orderList[2], 255);
    EXPECT_EQ(module->orderList[3], 7);
    ASSERT_NE(module->patterns, nullptr);
    for (int slot = 0; slot < kPatternSlots; ++slot) {
        EXPECT_EQ(module->patterns[slot].rows, 0);
    }

    auto empty = loadImage(DtmBuilder().setOrder({}).build());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->positionCount, 0);
}

TEST(DigitalTrackerModule, ZeroLengthChunkFailsWhateverItsId) {
    const std::vector<uint8_t> base = DtmBuilder().build();
    for (const char* id : {"VERS", "DAIT", "TEXT", "XYZW"}) {
        LoadFailure failure;
        auto module = loadImage(test::concat(base, DtmBuilder::chunk(id, {})), &failure);
        EXPECT_FALSE(module) << id;
        EXPECT_EQ(failure.kind, LoadFailureKind::ZeroLengthChunk) << id;
        EXPECT_EQ(failure.chunkId, test::idOf(id));
        EXPECT_EQ(failure.offset, static_cast<int64_t>(base.size()));
    }
}

TEST(DigitalTrackerModule, SkippedIdsLeaveTheModuleAlone) {
    const DtmBuilder plain = DtmBuilder().setName("x").setTracks(2);
    DtmBuilder b = plain;
    // Contents that would mean something to a reader if one ran on them.
    const std::vector<uint8_t> junk = DtmBuilder::chunk("INST", {0, 1});
    for (const char* id : {"PATN", "TEXT", "TRKN", "ZZZZ"}) {
        b.addRawChunk(id, junk);
    }
    auto module = loadImage(b.build());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->instrumentCount(), 0);
    EXPECT_EQ(module->trackCount, 2);
    EXPECT_STREQ(module->name, "x");
}

TEST(DigitalTrackerModule, InstrumentFields) {
    DtmBuilder b;
    InstrumentSpec spec = InstrumentSpec::from16({1, 2, 3, 4});
    spec.name = "twenty-two characters!";
    spec.stereo = true;
    spec.volume = 200;
    spec.finetune = 0xF9;
    spec.sampleRate = 22050;
    b.addInstrument(spec);
    InstrumentSpec odd = InstrumentSpec::from8({1});
    odd.bits = 12;
    b.addInstrument(odd);
    auto module = loadImage(b.build());
    ASSERT_TRUE(module);
    ASSERT_EQ(module->instrumentCount(), 2);
    const Instrument& ins = module->instruments[0];
    EXPECT_STREQ(ins.name, "twenty-two characters!");
    EXPECT_EQ(ins.length, 8);
    EXPECT_EQ(ins.bits, 16);
    EXPECT_TRUE(ins.stereo);
    EXPECT_EQ(ins.volume, 200);
    EXPECT_EQ(ins.finetune, 0xF9);
    EXPECT_EQ(ins.sampleRate, 22050);
    EXPECT_EQ(module->instruments[1].bits, 12);
    EXPECT_FALSE(module->instruments[1].stereo);
}

TEST(DigitalTrackerModule, LoopCorrections) {
    struct Case {
        int bits, length, loopStart, loopLength; // as stored in the file
        int wantStart, wantLength;
    };
    const Case cases[] = {
        {8, 100, 98, 2, 0, 0},     // loopStart = length - 2: no loop
        {8, 100, 97, 2, 97, 2},    // loopStart = length - 3: keeps its loop
        {16, 400, 100, 50, 100, 100}, // 16-bit: length in values
        {8, 50, 10, 100, 10, 40},  // clamped to the sample's end
        {16, 40, 10, 100, 10, 30}, // doubled, then clamped
        {8, 100, 0, 0, 0, 0},
        {8, 100, int(0x80000000u), 10, 0, 0}, // negative loop start: no loop
        {8, 100, 10, int(0xFFFFFFF0u), 0, 0}, // negative loop length: no loop
        {16, int(0xD0580000u), 0, 0, 0, 0},   // negative length: no loop either
    };
    for (const Case& c : cases) {
        DtmBuilder b;
        InstrumentSpec spec;
        spec.bits = c.bits;
        spec.length = c.length;
        spec.loopStart = c.loopStart;
        spec.loopLength = c.loopLength;
        spec.writeData = false;
        b.addInstrument(spec);
        auto module = loadImage(b.build());
        ASSERT_TRUE(module);
        EXPECT_EQ(module->instruments[0].loopStart, c.wantStart) << c.length << "/" << c.loopStart;
        EXPECT_EQ(module->instruments[0].loopLength, c.wantLength) << c.length << "/" << c.loopStart;
        EXPECT_EQ(module->instruments[0].data, nullptr);
    }
}

TEST(DigitalTrackerModule, SampleBlocks) {
    using Bytes = std::vector<uint8_t>;
    const Bytes eightZeros(8, 0);
    struct Case {
        const char* what;
        InstrumentSpec spec;
        Bytes stored; // the whole block
    };
    InstrumentSpec loop8 = looped8({1, 2, 3, 4}, 1, 2);
    InstrumentSpec swap16 = InstrumentSpec::from16({0x1234, 0x5678});
    InstrumentSpec loop16 = InstrumentSpec::from16({0x0102, 0x0304, 0x0506, 0x0708});
    loop16.loopStart = 2; // bytes
    loop16.loopLength = 2; // values
    InstrumentSpec odd16;
    odd16.bits = 16;
    odd16.bytes = {0x12, 0x34, 0x56};
    InstrumentSpec shortData = looped8({9, 8, 7, 6}, 2, 5);
    shortData.length = 10; // the chunk brings only 4 of them
    InstrumentSpec otherBits = InstrumentSpec::from8({5, 6, 7});
    otherBits.bits = 12;
    const Case cases[] = {
        {"one byte", InstrumentSpec::from8({0x7F}), test::concat({0x7F}, eightZeros)},
        {"8-bit loop end", loop8, test::concat({1, 2, 3, 2}, eightZeros)},
        {"16-bit swap", swap16, test::concat({0x34, 0x12, 0x78, 0x56}, eightZeros)},
        {"16-bit loop end", loop16,
         test::concat({2, 1, 4, 3, 6, 5, 4, 3}, eightZeros)},
        {"16-bit odd count", odd16, test::concat({0x34, 0x12, 0x00, 0x56}, Bytes(7, 0))},
        {"enlarged to length", shortData,
         test::concat({9, 8, 7, 6, 0, 0, 0, 7, 0, 0}, eightZeros)},
        {"neither 8 nor 16 bits", otherBits, Bytes(11, 0)},
    };
    for (const Case& c : cases) {
        DtmBuilder b;
        b.addInstrument(c.spec);
        auto module = loadImage(b.build());
        ASSERT_TRUE(module) << c.what;
        const Instrument& ins = module->instruments[0];
        ASSERT_NE(ins.data, nullptr) << c.what;
        EXPECT_EQ(sampleBytes(ins), c.stored) << c.what;
        EXPECT_GE(ins.dataBytes, ins.length + 8) << c.what;
    }
}

TEST(DigitalTrackerModule, DaitWithoutSampleBytesLeavesNoData) {
    DtmBuilder b;
    b.addInstrument(InstrumentSpec::from8({})); // a "DAIT" of length 2
    auto module = loadImage(b.build());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->instruments[0].data, nullptr);
    EXPECT_EQ(module->instruments[0].dataBytes, 0);
}

TEST(DigitalTrackerModule, DaitForMissingInstrumentsIsSkipped) {
    std::vector<uint8_t> stray;
    test::putU16(stray, 1); // index 1 of 1 instrument
    stray.insert(stray.end(), {1, 2, 3});
    DtmBuilder b;
    b.addInstrument(InstrumentSpec::from8({4, 5}));
    b.addRawChunk("DAIT", stray);
    auto module = loadImage(b.build());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->instrumentCount(), 1);

    // Before any "INST".
    DtmBuilder early;
    early.addInstrument(InstrumentSpec::from8({4, 5}));
    early.omitChunk("INST");
    auto noRecords = loadImage(early.build());
    ASSERT_TRUE(noRecords);
    EXPECT_EQ(noRecords->instruments, nullptr);
}

TEST(DigitalTrackerModule, ClassicAnd204Patterns) {
    DtmBuilder classic;
    classic.setTracks(3);
    const int p0 = classic.addPattern(4);
    const int p1 = classic.addPattern(2);
    CellSpec cell;
    cell.period = 2603;
    cell.instrument = 19;
    cell.effect = 12;
    cell.param = 77;
    classic.setCell(p1, 1, 2, cell);
    auto module = loadImage(classic.build());
    ASSERT_TRUE(module);
    const Pattern& a = module->patterns[p0];
    EXPECT_EQ(a.rows, 4);
    EXPECT_EQ(a.tracks, 3);
    EXPECT_EQ(a.cells[0].period, 0); // every cell is decoded
    const Pattern& b = module->patterns[p1];
    ASSERT_EQ(b.rows, 2);
    const NoteCell& decoded = b.cells[1 * 3 + 2];
    EXPECT_EQ(decoded.period, 2603);
    EXPECT_EQ(decoded.instrument, 19);
    EXPECT_EQ(decoded.effect, 12);
    EXPECT_EQ(decoded.param, 77);
    EXPECT_EQ(module->patterns[2].rows, 0);

    DtmBuilder v204;
    v204.setFormat204().setTracks(2);
    const int p = v204.addPattern(1);
    CellSpec note;
    note.octave = 3;
    note.note = 1;
    note.volume = 3;
    note.instrument = 5;
    note.effect = 10;
    note.param = 51;
    v204.setCell(p, 0, 1, note);
    auto m204 = loadImage(v204.build());
    ASSERT_TRUE(m204);
    EXPECT_EQ(m204->patternFormat, kPatternFormat204);
    const NoteCell& c204 = m204->patterns[p].cells[1];
    EXPECT_EQ(c204.period, 856);
    EXPECT_EQ(c204.volume, 3);
    EXPECT_EQ(c204.instrument, 5);
    EXPECT_EQ(c204.effect, 10);
    EXPECT_EQ(c204.param, 51);
    EXPECT_EQ(m204->patterns[p].cells[0].period, 0);
}

TEST(DigitalTrackerModule, PatternFormats) {
    // No cells: accepted whatever the format.
    DtmBuilder noRows;
    noRows.setPatternFormat(0x12345678).addPattern(0);
    EXPECT_TRUE(loadImage(noRows.build()));
    DtmBuilder noTracks;
    noTracks.setPatternFormat(0x12345678).setTracks(0).addPattern(4);
    EXPECT_TRUE(loadImage(noTracks.build()));

    DtmBuilder bad;
    bad.setPatternFormat(0x12345678).addPattern(1);
    const std::vector<uint8_t> image = bad.build();
    LoadFailure failure;
    EXPECT_FALSE(loadImage(image, &failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::UnsupportedPatternFormat);
    EXPECT_EQ(failure.chunkId, test::idOf("DAPT"));
    EXPECT_EQ(failure.offset, test::chunkOffset(image, "DAPT"));
}

TEST(DigitalTrackerModule, DaptForMissingSlotsIsSkipped) {
    DtmBuilder b;
    b.addPattern(1);
    const int high = b.addPattern(2);
    b.setPatternNumber(high, 128);
    auto module = loadImage(b.build());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->patterns[0].rows, 1);
    EXPECT_EQ(module->patterns[1].rows, 0);

    DtmBuilder early;
    early.addPattern(4);
    early.omitChunk("PATT");
    auto noSlots = loadImage(early.build());
    ASSERT_TRUE(noSlots);
    EXPECT_EQ(noSlots->patterns, nullptr);
}

TEST(DigitalTrackerModule, LaterChunksReplaceEarlierOnes) {
    DtmBuilder b;
    b.setTracks(1);
    b.addInstrument(InstrumentSpec::from8({1, 2, 3}));
    b.addPattern(2);
    std::vector<uint8_t> dapt;
    test::putU32(dapt, 0);
    test::putU16(dapt, 0); // pattern 0 again, 1 row
    test::putU16(dapt, 1);
    test::putU32(dapt, 0x01AC0000); // period 428
    b.addRawChunk("DAPT", dapt);
    std::vector<uint8_t> dait = {0, 0, 9, 9, 9, 9};
    b.addRawChunk("DAIT", dait);
    std::vector<uint8_t> sq = {0, 1, 0, 0, 0, 0, 0, 0, 5};
    b.addRawChunk("S.Q.", sq);
    auto module = loadImage(b.build());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->patterns[0].rows, 1);
    EXPECT_EQ(module->patterns[0].cells[0].period, 428);
    EXPECT_EQ(module->instruments[0].data[0], 9);
    EXPECT_EQ(module->instruments[0].dataBytes, 4 + 8);
    ASSERT_EQ(module->positionCount, 1);
    EXPECT_EQ(module->orderList[0], 5);

    // A later "PATT" brings 128 new empty slots.
    DtmBuilder again;
    again.addPattern(3);
    std::vector<uint8_t> patt = {0, 4, 0, 1, 0, 0, 0, 0};
    again.addRawChunk("PATT", patt);
    auto reset = loadImage(again.build());
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->patterns[0].rows, 0);
}

TEST(DigitalTrackerModule, ChunkHeaderThatDoesNotFitEndsTheWalk) {
    for (size_t extra = 1; extra < 8; ++extra) {
        std::vector<uint8_t> image = DtmBuilder().setName("tail").build();
        image.insert(image.end(), extra, 0xEE);
        auto module = loadImage(image);
        ASSERT_TRUE(module) << extra;
        EXPECT_STREQ(module->name, "tail");
    }
}

TEST(DigitalTrackerModule, SkippedChunkRunningPastTheEndEndsTheWalk) {
    // 2^31 and more: the walk never moves backwards.
    for (uint32_t declared : {100u, 0x80000000u, 0xFFFFFFFFu}) {
        auto module = loadImage(test::concat(DtmBuilder().build(),
                                             DtmBuilder::chunkDeclaring("TEXT", declared, {1, 2})));
        EXPECT_TRUE(module) << declared;
    }
}

TEST(DigitalTrackerModule, ReadersThatRunPastTheEndFail) {
    DtmBuilder b;
    b.setTracks(4).setOrder({0, 1, 2, 3, 4, 5, 6, 7});
    b.addInstrument(InstrumentSpec::from16(std::vector<int16_t>(64, 300)));
    b.addInstrument(InstrumentSpec::from8(std::vector<int8_t>(64, 3)));
    b.addPattern(16);
    const std::vector<uint8_t> image = b.build();
    struct Case {
        const char* id;
        int64_t keep; // bytes of the chunk kept, header included
    };
    const Case cases[] = {
        {"D.T.", 20}, {"VERS", 10}, {"SV19", 50}, {"S.Q.", 12}, {"S.Q.", 19},
        {"PATT", 14}, {"INST", 9},  {"INST", 70}, {"DAPT", 60}, {"DAIT", 9}, {"DAIT", 100},
    };
    for (const Case& c : cases) {
        const int64_t at = test::chunkOffset(image, c.id);
        ASSERT_GE(at, 0);
        std::vector<uint8_t> cut(image.begin(), image.begin() + at + c.keep);
        LoadFailure failure;
        EXPECT_FALSE(loadImage(cut, &failure)) << c.id << " " << c.keep;
        EXPECT_EQ(failure.kind, LoadFailureKind::ChunkPastEnd) << c.id << " " << c.keep;
        EXPECT_EQ(failure.chunkId, test::idOf(c.id));
        EXPECT_EQ(failure.offset, at);
    }

    // A declared length far past the end of the image.
    LoadFailure failure;
    DtmBuilder one;
    one.addInstrument(InstrumentSpec::from8({1}));
    one.omitChunk("DAIT");
    const std::vector<uint8_t> base = one.build();
    EXPECT_FALSE(loadImage(test::concat(base, DtmBuilder::chunkDeclaring("DAIT", 0xFFFFFFF0u, {0, 0, 1, 2})),
                           &failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::ChunkPastEnd);
    EXPECT_EQ(failure.offset, static_cast<int64_t>(base.size()));
}

TEST(DigitalTrackerModule, EveryTruncationIsRefusedOrLoaded) {
    DtmBuilder b;
    b.setName("cut").setFormat204().setTracks(2);
    InstrumentSpec looped = InstrumentSpec::from16({100, -200, 300, -400, 500});
    looped.loopStart = 2;
    looped.loopLength = 3;
    b.addInstrument(looped);
    b.addInstrument(looped8({1, 2, 3, 4, 5, 6}, 1, 4));
    const int p = b.addPattern(3);
    CellSpec note;
    note.octave = 4;
    note.note = 1;
    b.setCell(p, 2, 1, note);
    const std::vector<uint8_t> image = b.build();
    for (size_t size = 1; size <= image.size(); ++size) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + size);
        LoadFailure failure;
        auto module = loadImage(cut, &failure);
        if (!module) {
            EXPECT_TRUE(failure.kind == LoadFailureKind::ChunkPastEnd ||
                        failure.kind == LoadFailureKind::NotAModule)
                << size << ": " << describeLoadFailure(failure);
        }
    }
}

TEST(DigitalTrackerModule, AbsurdSampleLengthIsTooLarge) {
    DtmBuilder b;
    InstrumentSpec spec = InstrumentSpec::from8({1, 2, 3});
    spec.length = 0x7FFFFFF0;
    b.addInstrument(spec);
    const std::vector<uint8_t> image = b.build();
    LoadFailure failure;
    EXPECT_FALSE(loadImage(image, &failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::TooLarge);
    EXPECT_EQ(failure.offset, test::chunkOffset(image, "DAIT"));

    // Many blocks that are each small but together absurd.
    DtmBuilder many;
    for (int i = 0; i < 40; ++i) {
        InstrumentSpec part = InstrumentSpec::from8({1});
        part.length = 16 << 20;
        many.addInstrument(part);
    }
    EXPECT_FALSE(loadImage(many.build(), &failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::TooLarge);
}

TEST(DigitalTrackerModule, LoadRunDirectlyOnAnImage) {
    const std::vector<uint8_t> image = DtmBuilder().setName("direct").build();
    DigitalTrackerModule module;
    module.fileData = image.data();
    module.fileSize = static_cast<int32_t>(image.size());
    EXPECT_TRUE(module.load());
    EXPECT_STREQ(module.name, "direct");

    DigitalTrackerModule none;
    EXPECT_FALSE(none.load());
}

TEST(DigitalTrackerModule, FailedLoadFreesWhatItAllocated) {
    // "INST" read, no "DAIT" yet, then a zero-length chunk: the records go
    // with the module (checked by the sanitizer builds).
    DtmBuilder b;
    b.addInstrument(InstrumentSpec::from8({1, 2}));
    b.omitChunk("DAIT");
    b.addRawChunk("ZERO", {});
    DigitalTrackerModule module;
    const std::vector<uint8_t> image = b.build();
    module.fileData = image.data();
    module.fileSize = static_cast<int32_t>(image.size());
    EXPECT_FALSE(module.load());
    EXPECT_EQ(module.failure.kind, LoadFailureKind::ZeroLengthChunk);
    ASSERT_NE(module.instruments, nullptr);
    EXPECT_EQ(module.instruments[0].data, nullptr);
}

} // namespace
} // namespace ombrel
