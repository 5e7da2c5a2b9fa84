// SPDX-License-Identifier: MIT
#include "LoaderTestUtil.h"

#include "loader/IceUnpacker.h"
#include "support/IcePacker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace ombrel {
namespace {

using test::DtmBuilder;
using test::InstrumentSpec;

class ModuleFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ombrel-loader-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path dir_;
};

std::vector<uint8_t> demoImage() {
    DtmBuilder b;
    b.setName("file test").setTracks(4).setSpeed(3);
    b.addInstrument(InstrumentSpec::from16(std::vector<int16_t>(500, -1234)));
    const int p = b.addPattern(64);
    test::CellSpec cell;
    cell.period = 428;
    cell.instrument = 1;
    b.setCell(p, 0, 0, cell);
    return b.build();
}

TEST_F(ModuleFileTest, OpensPlainAndPackedFiles) {
    const std::vector<uint8_t> image = demoImage();
    for (bool pack : {false, true}) {
        const std::string path = write(pack ? "packed.dtm" : "plain.dtm", pack ? test::icePack(image) : image);
        LoadFailure failure;
        bool packed = !pack;
        auto module = openModuleFile(path.c_str(), failure, &packed);
        ASSERT_TRUE(module) << describeLoadFailure(failure);
        EXPECT_EQ(packed, pack);
        EXPECT_EQ(failure.kind, LoadFailureKind::None);
        EXPECT_TRUE(module->loaded);
        EXPECT_STREQ(module->name, "file test");
        EXPECT_EQ(module->speed, 3);
        EXPECT_EQ(module->patterns[0].cells[0].period, 428);
        EXPECT_EQ(module->instruments[0].length, 1000);
        EXPECT_EQ(module->fileData, nullptr); // the image is gone
        EXPECT_TRUE(openModuleFile(path.c_str()));
    }
}

TEST_F(ModuleFileTest, RefusalsSayWhy) {
    struct Case {
        const char* what;
        std::string path;
        LoadFailureKind kind;
    };
    std::vector<uint8_t> packedNothing = test::icePack(std::vector<uint8_t>{'n', 'o', 'p', 'e', 1, 2, 3});
    std::vector<uint8_t> zeroU = test::icePack(demoImage());
    for (int i = 8; i < 12; ++i) zeroU[i] = 0;
    std::vector<uint8_t> corrupt = test::icePack(demoImage());
    corrupt.back() = 0; // no end marker
    const Case cases[] = {
        {"missing", (dir_ / "missing.dtm").string(), LoadFailureKind::NoSuchFile},
        {"directory", dir_.string(), LoadFailureKind::IsAFolder},
        {"empty", write("empty.dtm", {}), LoadFailureKind::EmptyFile},
        {"three bytes", write("short.dtm", {'D', '.', 'T'}), LoadFailureKind::NotAModule},
        {"text", write("text.dtm", {'h', 'e', 'l', 'l', 'o', '!', '!', '!', '!'}), LoadFailureKind::NotAModule},
        {"packed text", write("ptext.dtm", packedNothing), LoadFailureKind::NotAModule},
        {"packed, U = 0", write("zerou.dtm", zeroU), LoadFailureKind::NotAModule},
        {"corrupt stream", write("corrupt.dtm", corrupt), LoadFailureKind::CorruptPackedStream},
        {"zero-length chunk", write("zero.dtm", test::concat(demoImage(), DtmBuilder::chunk("TEXT", {}))),
         LoadFailureKind::ZeroLengthChunk},
    };
    for (const Case& c : cases) {
        LoadFailure failure;
        EXPECT_FALSE(openModuleFile(c.path.c_str(), failure)) << c.what;
        EXPECT_EQ(failure.kind, c.kind) << c.what << ": " << describeLoadFailure(failure);
        EXPECT_FALSE(openModuleFile(c.path.c_str())) << c.what;
    }
    LoadFailure failure;
    EXPECT_FALSE(openModuleFile(nullptr, failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::CannotRead);
    EXPECT_FALSE(openModuleFile("", failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::CannotRead);
}

TEST_F(ModuleFileTest, ReadWholeFileAndFileSize) {
    const std::string path = write("abc.bin", {'a', 'b', 'c'});
    std::unique_ptr<uint8_t[]> image = readWholeFile(path.c_str());
    ASSERT_TRUE(image);
    EXPECT_EQ(image[0], 'a');
    EXPECT_EQ(image[2], 'c');
    for (int i = 3; i < 3 + 16; ++i) {
        EXPECT_EQ(image[i], 0) << i; // a zero after the data, and the slack
    }
    EXPECT_EQ(fileSizeOf(path.c_str()), 3u);
    EXPECT_EQ(fileSizeOf((dir_ / "missing").string().c_str()), 0u);
    EXPECT_EQ(fileSizeOf(nullptr), 0u);
    EXPECT_FALSE(readWholeFile(nullptr));
    EXPECT_FALSE(readWholeFile(""));
    EXPECT_FALSE(readWholeFile(write("empty", {}).c_str()));
    EXPECT_FALSE(readWholeFile((dir_ / "missing").string().c_str()));
}

TEST(ModuleImage, InMemoryEntry) {
    const std::vector<uint8_t> image = demoImage();
    LoadFailure failure;
    bool packed = true;
    auto module = loadModuleImage(image.data(), image.size(), failure, &packed);
    ASSERT_TRUE(module);
    EXPECT_FALSE(packed);

    EXPECT_FALSE(loadModuleImage(image.data(), 0, failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::EmptyFile);
    EXPECT_FALSE(loadModuleImage(nullptr, 10, failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::CannotRead);
    // A failure is cleared by the next load.
    EXPECT_TRUE(loadModuleImage(image.data(), image.size(), failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::None);
}

TEST(ModuleImage, IsDigitalTrackerImage) {
    const uint8_t yes[] = {'D', '.', 'T', '.'};
    const uint8_t no[] = {'D', '.', 'T', 0};
    EXPECT_TRUE(isDigitalTrackerImage(yes));
    EXPECT_FALSE(isDigitalTrackerImage(no));
    EXPECT_FALSE(isDigitalTrackerImage(nullptr));
}

TEST(ModuleImage, DescribeLoadFailure) {
    struct Case {
        LoadFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {{LoadFailureKind::CannotRead, 0, 0}, "cannot read the file"},
        {{LoadFailureKind::EmptyFile, 0, 0}, "the file is empty"},
        {{LoadFailureKind::NotAModule, 0, 0}, "not a DTM module"},
        {{LoadFailureKind::ZeroLengthChunk, test::idOf("VERS"), 40}, "chunk \"VERS\" at offset 40 has length 0"},
        {{LoadFailureKind::ChunkPastEnd, test::idOf("DAIT"), 1234},
         "chunk \"DAIT\" at offset 1234 runs past the end of the file"},
        {{LoadFailureKind::ChunkPastEnd, 0x41000A22u, 8},
         "chunk \"A\\x00\\x0A\\x22\" at offset 8 runs past the end of the file"},
        {{LoadFailureKind::UnsupportedPatternFormat, test::idOf("DAPT"), 300},
         "chunk \"DAPT\" at offset 300 holds cells in an unsupported pattern format"},
        {{LoadFailureKind::CorruptPackedStream, 0, 0}, "corrupt Pack-Ice stream"},
        {{LoadFailureKind::OutOfMemory, 0, 0}, "out of memory"},
        {{LoadFailureKind::NoSuchFile, 0, 0}, "no such file"},
        {{LoadFailureKind::IsAFolder, 0, 0}, "is a folder"},
        {{LoadFailureKind::NoPermission, 0, 0}, "permission denied"},
        {{LoadFailureKind::NotARegularFile, 0, 0}, "not a regular file"},
        {{LoadFailureKind::NotARegularFile, 0, 0, 0, FileType::Pipe}, "not a regular file (a pipe)"},
        {{LoadFailureKind::NotARegularFile, 0, 0, 0, FileType::Socket}, "not a regular file (a socket)"},
        {{LoadFailureKind::NotARegularFile, 0, 0, 0, FileType::Device}, "not a regular file (a device)"},
        {{LoadFailureKind::TooLarge, 0, 0}, "the module is too large"},
        {{LoadFailureKind::TooLarge, 0, 0, 64u << 20}, "the module is too large (over 64 MiB)"},
        {{LoadFailureKind::TooLarge, 0, 0, 3u << 10}, "the module is too large (over 3 KiB)"},
        {{LoadFailureKind::TooLarge, 0, 0, (1u << 20) + 1}, "the module is too large (over 1048577 bytes)"},
        {{LoadFailureKind::TooLarge, 0, 0, 1}, "the module is too large (over 1 byte)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeLoadFailure(c.failure), c.text);
    }
}

} // namespace
} // namespace ombrel
