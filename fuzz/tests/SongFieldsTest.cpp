// SPDX-License-Identifier: MIT
// The fuzz targets' structure-aware mutator: songs read as fields write back
// to the very bytes they came from; any image, however cut, reads without a
// fault; and the mutants are songs the loader takes, packed now and then,
// each one written as the fields it reads back to.

#include "InputMutator.h"
#include "SongFields.h"
#include "SongMutator.h"

#include "loader/ModuleFile.h"
#include "reference/IceUnpackReference.h"
#include "reference/RandomModule.h"
#include "support/DtmBuilder.h"
#include "support/ModCorpus.h"
#include "support/ModToDtm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::fuzz {
namespace {

constexpr InputLayout kModuleLayout{1, true};

std::vector<uint8_t> readBack(const std::vector<uint8_t>& image) {
    SongFields fields;
    EXPECT_TRUE(readSongFields(image.data(), image.size(), fields));
    EXPECT_EQ(fields.imageSize(), writeSongFields(fields).size());
    return writeSongFields(fields);
}

TEST(SongFields, BuiltImagesWriteBackByteForByte) {
    for (uint64_t seed = 0; seed < 300; ++seed) {
        const std::vector<uint8_t> image = test::randomModuleImage(0xF1E1'D500ull + seed);
        ASSERT_EQ(readBack(image), image) << "random module " << seed;
    }
    // The chunks the loader passes over, chunks left out, an instrument
    // without sample data, a zero-length chunk, a pattern for no slot.
    test::DtmBuilder odd;
    odd.setName("odd").setTracks(3).setFormat204().omitChunk("VERS").omitChunk("SV19");
    test::InstrumentSpec silent = test::InstrumentSpec::from16({1, -2, 3});
    silent.writeData = false;
    silent.length = 1000;
    odd.addInstrument(silent);
    odd.setPatternNumber(odd.addPattern(5), 200);
    odd.setCell(0, 4, 2, {.instrument = 1, .effect = 0xE, .param = 0x61, .volume = 33, .octave = 4, .note = 7});
    odd.addRawChunk("TEXT", {'h', 'i'}).addRawChunk("XXXX", {});
    EXPECT_EQ(readBack(odd.build()), odd.build());
}

TEST(SongFields, RealSongsWriteBackByteForByte) {
    OMBREL_SKIP_WITHOUT_MOD_CORPUS();
    int songs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::modCorpusDir())) {
        const std::vector<uint8_t> image = test::modToDtm(test::readFileBytes(entry.path().string()));
        if (!image.empty()) {
            EXPECT_EQ(readBack(image), image) << entry.path();
            ++songs;
        }
    }
    EXPECT_GT(songs, 0);
}

// Every cut of an image, and the image with its chunk lengths overstated,
// reads as far as it goes (the sanitizer builds see any byte read outside).
TEST(SongFields, CutAndOverstatedImagesReadWithinTheirBytes) {
    const std::vector<uint8_t> image = test::randomModuleImage(77);
    for (size_t size = 0; size <= image.size(); ++size) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
        SongFields fields;
        EXPECT_EQ(readSongFields(cut.data(), cut.size(), fields), size >= 8) << size;
    }
    for (size_t at = 4; at + 4 <= image.size(); at += 7) {
        std::vector<uint8_t> overstated = image;
        std::memset(overstated.data() + at, 0xFF, 4);
        SongFields fields;
        if (readSongFields(overstated.data(), overstated.size(), fields)) {
            const std::vector<uint8_t> written = writeSongFields(fields);
            EXPECT_EQ(readBack(written), written) << at;
        }
    }
}

// Instruments whose fields hold the extremes a file may declare: their
// mutations work them out without overflow (the sanitizer builds see any).
TEST(SongMutator, InstrumentsAtTheEdgesOfTheirFieldsMutateWithoutOverflow) {
    struct Edge {
        int length;
        int loopStart;
        int loopLength;
    };
    for (const Edge edge : {Edge{0x7FFFFFFF, -2, 1}, Edge{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
                            Edge{-1, 0x7FFFFFFF, -1}, Edge{-2147483647 - 1, 0x7FFFFFFF, 0}}) {
        SongFields song;
        test::InstrumentSpec ins = test::InstrumentSpec::from8({1, 2, 3, 4});
        ins.length = edge.length;
        ins.loopStart = edge.loopStart;
        ins.loopLength = edge.loopLength;
        song.instruments.push_back(ins);
        for (uint32_t seed = 0; seed < 3000; ++seed) {
            SongFields mutant = song;
            SongMutator(seed).mutate(mutant);
        }
    }
}

// The stand-in for libFuzzer's byte mutations, counting its calls.
int byteMutations = 0;

size_t flipOneByte(uint8_t* data, size_t size, size_t) {
    ++byteMutations;
    if (size > 0) {
        data[size / 2] ^= 0x55;
    }
    return size;
}

// Mutants of random songs: nearly all changed, most loaded, some packed;
// nearly every one made from fields (not by a byte mutation) the image
// those fields write, and every one such an image once written back.
TEST(InputMutator, MutantsAreSongsTheLoaderTakes) {
    constexpr size_t kMaxSize = 1 << 19;
    int changed = 0;
    int loaded = 0;
    int packed = 0;
    int fromFields = 0;
    int exact = 0;
    constexpr int kMutants = 2000;
    for (int m = 0; m < kMutants; ++m) {
        std::vector<uint8_t> input = test::randomModuleImage(0xABCD'0000ull + static_cast<uint64_t>(m % 50));
        input.insert(input.begin(), uint8_t{0});
        const std::vector<uint8_t> before = input;
        const int bytesBefore = byteMutations;
        input.resize(kMaxSize);
        const size_t size = mutateInput(input.data(), before.size(), kMaxSize, static_cast<unsigned>(m),
                                        kModuleLayout, flipOneByte);
        ASSERT_LE(size, kMaxSize);
        input.resize(size);
        changed += input != before ? 1 : 0;
        const uint8_t* image = input.data() + 1;
        std::vector<uint8_t> plain(image, image + size - 1);
        if (size >= 5 && std::memcmp(image, "ICE!", 4) == 0) {
            ++packed;
            ASSERT_EQ(iceUnpackReference(image, size - 1, plain), IceOutcome::Unpacked) << "mutant " << m;
        }
        LoadFailure failure;
        loaded += loadModuleImage(input.data() + 1, size - 1, failure) != nullptr ? 1 : 0;
        SongFields fields;
        if (byteMutations == bytesBefore) {
            ++fromFields;
            ASSERT_TRUE(readSongFields(plain.data(), plain.size(), fields)) << "mutant " << m;
            // A regular chunk added a second time is read as the one that
            // counts (as the loader does): written back, the image has it once.
            const std::vector<uint8_t> written = writeSongFields(fields);
            exact += written == plain ? 1 : 0;
            EXPECT_EQ(readBack(written), written) << "mutant " << m;
        }
    }
    EXPECT_GT(fromFields, kMutants / 2);
    EXPECT_GT(exact, fromFields * 9 / 10);
    EXPECT_GT(changed, kMutants * 9 / 10);
    EXPECT_GT(loaded, kMutants * 7 / 10);
    EXPECT_GT(packed, kMutants / 50);
}

TEST(InputMutator, CrossOverKeepsTheFirstPrefixAndTakesFromTheSecond) {
    std::vector<uint8_t> a = test::randomModuleImage(1);
    std::vector<uint8_t> b = test::randomModuleImage(2);
    a.insert(a.begin(), uint8_t{1});
    b.insert(b.begin(), uint8_t{0});
    std::vector<uint8_t> out(1 << 19);
    int differing = 0;
    for (unsigned seed = 0; seed < 40; ++seed) {
        const size_t size = crossOverInputs(a.data(), a.size(), b.data(), b.size(), out.data(), out.size(), seed,
                                            kModuleLayout);
        ASSERT_GT(size, 1u);
        // The first input asks the target to pack it: the child still does,
        // unless it comes packed.
        EXPECT_TRUE((out[0] & 1) == 1 || std::memcmp(out.data() + 1, "ICE!", 4) == 0) << seed;
        LoadFailure failure;
        EXPECT_NE(loadModuleImage(out.data() + 1, size - 1, failure), nullptr) << seed;
        differing += std::vector<uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)) != a;
    }
    EXPECT_GT(differing, 20);
    EXPECT_EQ(crossOverInputs(a.data(), a.size(), b.data(), 1, out.data(), out.size(), 0, kModuleLayout), 0u);
}

} // namespace
} // namespace ombrel::fuzz
