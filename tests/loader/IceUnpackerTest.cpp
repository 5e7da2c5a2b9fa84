// SPDX-License-Identifier: MIT
#include "LoaderTestUtil.h"

#include "loader/IceUnpacker.h"
#include "support/IcePacker.h"
#include "support/ModCorpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;
using test::IcePackOptions;
using test::IcePackStats;
using test::IceStreamWriter;

// Unpacks through unpackIceImage: the image unpacked, the image itself when
// it is not packed, empty with `failure` set when refused.
Bytes unpack(const Bytes& packed, LoadFailure* failure = nullptr) {
    std::unique_ptr<uint8_t[]> out;
    size_t size = 0;
    LoadFailure local;
    switch (unpackIceImage(packed.data(), packed.size(), out, size, failure ? *failure : local)) {
    case IceOutcome::NotPacked: return packed;
    case IceOutcome::Failed: return {};
    case IceOutcome::Unpacked: break;
    }
    EXPECT_TRUE(std::all_of(out.get() + size, out.get() + size + 16, [](uint8_t b) { return b == 0; }));
    return Bytes(out.get(), out.get() + size);
}

uint32_t bigEndian32(const Bytes& image, size_t at) {
    return (uint32_t(image[at]) << 24) | (uint32_t(image[at + 1]) << 16) | (uint32_t(image[at + 2]) << 8) |
           uint32_t(image[at + 3]);
}

Bytes header(uint32_t packedLength, uint32_t unpackedLength) {
    Bytes h = {'I', 'C', 'E', '!'};
    test::putU32(h, packedLength);
    test::putU32(h, unpackedLength);
    return h;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(IceUnpacker, WorkedExampleLiteralRun) {
    Bytes image = header(17, 4);
    image.insert(image.end(), {0x41, 0x42, 0x43, 0x44, 0xE8});
    EXPECT_EQ(unpack(image), text("ABCD"));

    // The writer makes the same stream.
    IceStreamWriter writer(4);
    const Bytes abcd = text("ABCD");
    writer.literalRun(abcd.data(), abcd.size());
    EXPECT_EQ(writer.finish(4), image);
}

TEST(IceUnpacker, WorkedExampleMatches) {
    Bytes image = header(17, 6);
    image.insert(image.end(), {0x04, 0x08, 0x41, 0x42, 0xC1});
    EXPECT_EQ(unpack(image), text("ABABAB"));

    IceStreamWriter writer;
    const Bytes ab = text("AB");
    writer.literalRun(ab.data(), 2);
    writer.match(2, 1);
    writer.match(2, 1);
    EXPECT_EQ(writer.finish(6), image);
}

TEST(IceUnpacker, OtherImagesAreNotPacked) {
    for (const Bytes& image : {text("ICE?xxxxxxxx"), text("ICE"), Bytes{}}) {
        std::unique_ptr<uint8_t[]> out;
        size_t size = 99;
        LoadFailure failure;
        EXPECT_EQ(unpackIceImage(image.data(), image.size(), out, size, failure), IceOutcome::NotPacked);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(failure.kind, LoadFailureKind::None);
    }
}

TEST(IceUnpacker, FirstByteWithoutDataBits) {
    IceStreamWriter writer(0);
    const Bytes data = text("xyz");
    writer.literalRun(data.data(), data.size());
    const Bytes image = writer.finish(3);
    EXPECT_EQ(image.back(), 0x80);
    EXPECT_EQ(unpack(image), data);
}

TEST(IceUnpacker, RunsAndMatchesStopAtTheOutputStart) {
    // A literal run of 10 into an output of 4: only the last 4 bytes count.
    {
        IceStreamWriter writer;
        const Bytes run = text("0123456789");
        writer.literalRun(run.data(), run.size());
        Bytes image = writer.finish(4);
        // The unpacker takes 4 literal bytes: 9 8 7 6, from the top.
        EXPECT_EQ(unpack(image), text("6789"));
    }
    // A match of 20 when 3 bytes remain.
    {
        IceStreamWriter writer;
        const Bytes z = text("z");
        writer.literalRun(z.data(), 1);
        writer.match(20, 0);
        EXPECT_EQ(unpack(writer.finish(4)), text("zzzz"));
    }
}

TEST(IceUnpacker, DistanceRules) {
    // Distance 0 with length 5 repeats the byte produced last.
    {
        IceStreamWriter writer;
        const Bytes q = text("q");
        writer.literalRun(q.data(), 1);
        writer.match(5, 0);
        EXPECT_EQ(unpack(writer.finish(6)), text("qqqqqq"));
    }
    // Raw distance 1 with n = 2 (a 4-byte copy) gives d = 3.
    {
        IceStreamWriter writer;
        const Bytes abcd = text("abcd");
        writer.literalRun(abcd.data(), 4);
        writer.match(4, 3);
        EXPECT_EQ(unpack(writer.finish(8)), text("abcdabcd"));
    }
    // d = 1..n cannot be written for an n > 0 match.
    IceStreamWriter writer;
    EXPECT_THROW(writer.match(4, 2), std::invalid_argument);
    EXPECT_THROW(writer.match(2, 576), std::invalid_argument);
    EXPECT_NO_THROW(writer.match(2, 575));
}

TEST(IceUnpacker, HeadersLeftAlone) {
    // U = 0 and U of 2^31 or more: the image comes back unchanged.
    for (uint32_t u : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        Bytes image = header(13, u);
        image.push_back(0x80);
        LoadFailure failure;
        EXPECT_EQ(unpack(image, &failure), image) << u;
        EXPECT_EQ(failure.kind, LoadFailureKind::None);
    }
    const Bytes plain = text("D.T.whatever");
    EXPECT_EQ(unpack(plain), plain);
}

TEST(IceUnpacker, CorruptStreamsAreRefused) {
    const Bytes data = text("a few bytes, a few bytes, a few bytes and more");
    const Bytes good = test::icePack(data);
    ASSERT_EQ(unpack(good), data);

    struct Case {
        const char* what;
        Bytes image;
    };
    std::vector<Case> cases;
    {
        Bytes c = good;
        c.back() = 0;
        cases.push_back({"last byte 0", c});
    }
    {
        Bytes c = good;
        c[7] = static_cast<uint8_t>(c[7] + 1); // P one past the image
        cases.push_back({"P past the image", c});
    }
    {
        Bytes c = header(12, 5);
        cases.push_back({"no stream", c});
    }
    {
        Bytes c = good;
        c[11] = static_cast<uint8_t>(c[11] + 40); // U larger: the stream runs out
        cases.push_back({"stream too short", c});
    }
    {
        // A match before any output.
        IceStreamWriter writer;
        writer.match(2, 0);
        cases.push_back({"match first", writer.finish(2)});
    }
    {
        // A source above the output produced so far.
        IceStreamWriter writer;
        const Bytes ab = text("ab");
        writer.literalRun(ab.data(), 2);
        writer.match(3, 40);
        cases.push_back({"source outside", writer.finish(5)});
    }
    {
        // A literal run that would take bytes from the header.
        IceStreamWriter writer;
        writer.putBits(0b1, 1);
        writer.putBits(0b1, 1);
        writer.putBits(0b10, 2); // run of 4, no bytes behind it
        cases.push_back({"run into the header", writer.finish(4)});
    }
    {
        Bytes c = header(0x7FFFFFFF, 0x7FFFFFF0);
        c.push_back(0x80);
        cases.push_back({"P absurd", c});
    }
    {
        Bytes c = header(14, 0x7FFFFFF0);
        c.insert(c.end(), {0xFF, 0xFF});
        cases.push_back({"U beyond any stream of this size", c});
    }
    for (const Case& c : cases) {
        LoadFailure failure;
        EXPECT_TRUE(unpack(c.image, &failure).empty()) << c.what;
        EXPECT_EQ(failure.kind, LoadFailureKind::CorruptPackedStream) << c.what;
    }
}

TEST(IceUnpacker, EveryTruncationOrBitFlipStaysInBounds) {
    const Bytes data = text("Every read stays inside the packed stream; every read, every copy.");
    const Bytes good = test::icePack(data);
    // Cut from the bottom of the stream (P kept honest): the stream runs
    // out before the output is full.
    for (size_t drop = 1; drop < good.size() - 12; ++drop) {
        Bytes cut = header(static_cast<uint32_t>(good.size() - drop), static_cast<uint32_t>(data.size()));
        cut.insert(cut.end(), good.begin() + 12 + static_cast<std::ptrdiff_t>(drop), good.end());
        LoadFailure failure;
        const Bytes out = unpack(cut, &failure);
        EXPECT_TRUE(out.empty() ? failure.kind == LoadFailureKind::CorruptPackedStream
                                : out.size() == data.size());
    }
    // Cut from the top: P now lies past the image.
    for (size_t size = 1; size < good.size(); ++size) {
        LoadFailure failure;
        unpack(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)), &failure);
        if (size >= 12) {
            EXPECT_EQ(failure.kind, LoadFailureKind::CorruptPackedStream) << size;
        }
    }
    for (size_t at = 12; at < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes flipped = good;
            flipped[at] ^= static_cast<uint8_t>(1 << bit);
            LoadFailure failure;
            const Bytes out = unpack(flipped, &failure);
            if (out.empty()) {
                EXPECT_EQ(failure.kind, LoadFailureKind::CorruptPackedStream);
            } else {
                EXPECT_EQ(out.size(), data.size());
            }
        }
    }
}

// Round trips over varied data, checking the packer really uses every code.
Bytes corpusFile(const char* name) {
    std::ifstream in(test::modCorpusSong(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void expectRoundTrip(const Bytes& data, const IcePackOptions& options, IcePackStats* stats,
                     const std::string& what) {
    const Bytes packed = test::icePack(data, options, stats);
    EXPECT_EQ(bigEndian32(packed, 4), packed.size()) << what;
    EXPECT_EQ(bigEndian32(packed, 8), data.size()) << what;
    LoadFailure failure;
    const Bytes out = unpack(packed, &failure);
    EXPECT_EQ(out.size(), data.size()) << what << ": " << describeLoadFailure(failure);
    EXPECT_TRUE(out == data) << what;
}

void accumulate(IcePackStats& total, const IcePackStats& s) {
    for (int i = 0; i < 6; ++i) total.literalSteps[i] += s.literalSteps[i];
    for (int i = 0; i < 5; ++i) total.matchLengthClasses[i] += s.matchLengthClasses[i];
    for (int i = 0; i < 3; ++i) total.distanceClasses[i] += s.distanceClasses[i];
    for (int i = 0; i < 2; ++i) total.shortDistanceClasses[i] += s.shortDistanceClasses[i];
}

// Round trips of every input with lazy and greedy matching and two minimum
// match lengths; the codes the packer used, over them all.
IcePackStats roundTripsOf(const std::vector<std::pair<std::string, Bytes>>& inputs) {
    IcePackStats total;
    for (bool lazy : {true, false}) {
        for (int minMatch : {2, 4}) {
            IcePackOptions options;
            options.lazy = lazy;
            options.minMatch = minMatch;
            for (const auto& [what, data] : inputs) {
                IcePackStats stats;
                expectRoundTrip(data, options, &stats, what);
                accumulate(total, stats);
            }
        }
    }
    return total;
}

TEST(IcePacker, RoundTripsOverVariedData) {
    std::mt19937 random(7);
    std::vector<std::pair<std::string, Bytes>> inputs;
    {
        std::string prose;
        for (int i = 0; i < 2000; ++i) {
            prose += "Digital Tracker module number " + std::to_string(i * 37 % 101) + " plays on. ";
        }
        inputs.emplace_back("text", text(prose));
    }
    inputs.emplace_back("silence", Bytes(100000, 0));
    {
        Bytes noise(70000);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        inputs.emplace_back("noise", noise);
    }
    {
        // A slow wave with a little noise: sample-like data.
        Bytes wave(50000);
        for (size_t i = 0; i < wave.size(); ++i) {
            wave[i] = static_cast<uint8_t>(((i / 40) % 2 ? 60 : -60) + static_cast<int>(random() % 3));
        }
        inputs.emplace_back("square", wave);
    }
    for (int size = 1; size <= 64; ++size) {
        Bytes small(static_cast<size_t>(size));
        for (uint8_t& b : small) b = static_cast<uint8_t>("ab\0"[random() % 3]);
        inputs.emplace_back("small " + std::to_string(size), small);
    }

    const IcePackStats total = roundTripsOf(inputs);
    for (int i = 0; i < 6; ++i) EXPECT_GT(total.literalSteps[i], 0) << "literal step " << i;
    for (int i = 0; i < 5; ++i) EXPECT_GT(total.matchLengthClasses[i], 0) << "length class " << i;
    for (int i = 0; i < 3; ++i) EXPECT_GT(total.distanceClasses[i], 0) << "distance class " << i;
    for (int i = 0; i < 2; ++i) EXPECT_GT(total.shortDistanceClasses[i], 0) << "short distance " << i;
}

TEST(IcePacker, RoundTripsAndShrinksRealSongs) {
    OMBREL_SKIP_WITHOUT_MOD_CORPUS();
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (const char* name : {"chill", "king", "elysium"}) {
        const Bytes mod = corpusFile(name);
        ASSERT_FALSE(mod.empty()) << test::modCorpusSong(name);
        inputs.emplace_back(name, mod);
    }
    roundTripsOf(inputs);
    const Bytes& chill = inputs.front().second;
    EXPECT_LT(test::icePack(chill).size(), chill.size());
}

TEST(IcePacker, CompressesWhatRepeats) {
    const Bytes silence(100000, 0);
    EXPECT_LT(test::icePack(silence).size(), 400u);
}

TEST(IcePacker, LongestRunsAndLiteralStretches) {
    // Runs of the longest literal length need a match to end them: noise
    // packed with long minimum matches makes such runs.
    std::mt19937 random(11);
    Bytes noise(100000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    IcePackOptions options;
    options.minMatch = 6;
    IcePackStats stats;
    expectRoundTrip(noise, options, &stats, "noise, long literal runs");
    EXPECT_GT(stats.literalSteps[5], 0);
}

TEST(IcePacker, PackedModuleLoadsLikeThePlainOne) {
    test::DtmBuilder b;
    b.setName("packed").setFormat204().setTracks(6);
    test::InstrumentSpec ins = test::InstrumentSpec::from16(std::vector<int16_t>(3000, 77));
    ins.loopStart = 100;
    ins.loopLength = 400;
    b.addInstrument(ins);
    const int p = b.addPattern(64);
    test::CellSpec cell;
    cell.octave = 4;
    cell.note = 1;
    cell.instrument = 1;
    b.setCell(p, 3, 5, cell);
    const Bytes image = b.build();
    bool packed = false;
    auto plain = test::loadImage(image);
    auto unpacked = test::loadImage(test::icePack(image), nullptr, &packed);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(unpacked);
    EXPECT_TRUE(packed);
    EXPECT_STREQ(unpacked->name, "packed");
    EXPECT_EQ(unpacked->patterns[p].cells[3 * 6 + 5].period, 428);
    const Instrument& a = plain->instruments[0];
    const Instrument& c = unpacked->instruments[0];
    ASSERT_EQ(a.dataBytes, c.dataBytes);
    EXPECT_EQ(std::memcmp(a.data.get(), c.data.get(), static_cast<size_t>(a.dataBytes)), 0);
}

} // namespace
} // namespace ombrel
