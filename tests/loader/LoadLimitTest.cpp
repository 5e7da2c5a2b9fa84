// SPDX-License-Identifier: MIT
// Files that are not plain files, sizes that lie, and the module size limit.

#include "support/AllocationWatch.h"
#include "LoaderTestUtil.h"

#include "support/IcePacker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrel {
namespace {

using test::DtmBuilder;
using test::InstrumentSpec;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMiB = size_t(1) << 20;

class LoadLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ombrel-limits-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path(name);
    }

    // A file of `size` zero bytes that takes no room on the disk; empty
    // when the file system cannot hold it.
    std::string sparse(const std::string& name, off_t size) {
        const std::string p = path(name);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return ok ? p : std::string();
    }

    std::filesystem::path dir_;
};

Bytes moduleImage() {
    DtmBuilder b;
    b.setName("limits").setTracks(4);
    b.addInstrument(InstrumentSpec::from8(std::vector<int8_t>(3000, 17)));
    b.addPattern(64);
    return b.build();
}

// Rewrites the unpacked length U of a Pack-Ice image.
Bytes withUnpackedLength(Bytes packed, uint32_t u) {
    for (int i = 0; i < 4; ++i) {
        packed[8 + i] = static_cast<uint8_t>(u >> (24 - 8 * i));
    }
    return packed;
}

// A Pack-Ice header declaring `u` bytes over a stream of `streamBytes` bytes
// of no meaning (it is never read when the header is refused).
Bytes claimingHeader(uint32_t u, size_t streamBytes) {
    Bytes image(12 + streamBytes, 0x5A);
    const uint32_t p = static_cast<uint32_t>(image.size());
    const uint8_t head[12] = {'I', 'C', 'E', '!',
                              uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p),
                              uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    std::copy(std::begin(head), std::end(head), image.begin());
    return image;
}

// Opens the file on another thread so that an open that waits fails the
// test instead of hanging it; a waiting open of a pipe is released by
// opening the pipe's other end.
std::unique_ptr<DigitalTrackerModule> openWithDeadline(const std::string& file, LoadFailure& failure,
                                                       const LoadOptions& options) {
    auto pending = std::async(std::launch::async, [&] {
        return openModuleFile(file.c_str(), failure, nullptr, options);
    });
    if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << file << ": the open waits";
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    return pending.get();
}

TEST_F(LoadLimitTest, FileRefusalsSayWhatTheSystemSaid) {
    ASSERT_EQ(::mkfifo(path("pipe.dtm").c_str(), 0644), 0);
    // A socket bound in the folder: opening it fails at once (ENXIO).
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path("socket.dtm");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string plain = write("plain.dtm", moduleImage());
    const std::string huge = sparse("huge.dtm", off_t(5) * 1000 * 1000 * 1000);
    const std::string bomb = write("bomb.dtm", claimingHeader(2'000'000'000u, 5'000'000));
    const std::string packedOver = write("packed-over.dtm", test::icePack(moduleImage()));
    const std::string nearLimit = sparse("near.dtm", 4096);
    const std::string overLimit = sparse("over.dtm", 4097);

    struct Case {
        const char* what;
        std::string path;
        size_t limit;
        LoadFailureKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"missing", path("missing.dtm"), kDefaultMaxModuleBytes, LoadFailureKind::NoSuchFile, "no such file"},
        {"below a file", plain + "/song.dtm", kDefaultMaxModuleBytes, LoadFailureKind::NoSuchFile,
         "no such file"},
        {"folder", dir_.string(), kDefaultMaxModuleBytes, LoadFailureKind::IsAFolder, "is a folder"},
        {"pipe without a writer", path("pipe.dtm"), kDefaultMaxModuleBytes, LoadFailureKind::NotARegularFile,
         "not a regular file (a pipe)"},
        {"device", "/dev/null", kDefaultMaxModuleBytes, LoadFailureKind::NotARegularFile,
         "not a regular file (a device)"},
        {"socket", socketPath, kDefaultMaxModuleBytes, LoadFailureKind::NotARegularFile,
         "not a regular file (a socket)"},
        {"5 GB sparse file", huge, kDefaultMaxModuleBytes, LoadFailureKind::TooLarge,
         "the module is too large (over 64 MiB)"},
        {"packed, header declares 2 GB", bomb, kDefaultMaxModuleBytes, LoadFailureKind::TooLarge,
         "the module is too large (over 64 MiB)"},
        {"packed, unpacks past the limit", packedOver, 2048, LoadFailureKind::TooLarge,
         "the module is too large (over 2 KiB)"},
        {"at the limit: read, then refused for its bytes", nearLimit, 4096, LoadFailureKind::NotAModule,
         "not a DTM module"},
        {"one byte over the limit", overLimit, 4096, LoadFailureKind::TooLarge,
         "the module is too large (over 4 KiB)"},
    };
    for (const Case& c : cases) {
        if (c.path.empty()) {
            ADD_FAILURE() << c.what << ": the temporary file system cannot hold the file";
            continue;
        }
        LoadOptions options;
        options.maxModuleBytes = c.limit;
        LoadFailure failure;
        test::resetLargestAllocation();
        EXPECT_FALSE(openWithDeadline(c.path, failure, options)) << c.what;
        const size_t largest = test::largestAllocation();
        EXPECT_EQ(failure.kind, c.kind) << c.what;
        EXPECT_EQ(describeLoadFailure(failure), c.text) << c.what;
        if (c.kind == LoadFailureKind::TooLarge) {
            EXPECT_EQ(failure.limit, c.limit) << c.what;
            EXPECT_LE(largest, c.limit) << c.what;
        }
    }
    // The plug-in's own entry (no reason asked) refuses the pipe at once too.
    auto pending = std::async(std::launch::async, [&] { return openModuleFile(path("pipe.dtm").c_str()); });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(pending.get());
    ::close(listener);
}

// The permission bits only matter to a user without the power to override
// them: as root, the open runs in a child that has given that power up.
TEST_F(LoadLimitTest, AFileWithoutReadPermissionIsRefusedAsSuch) {
    const std::string locked = write("locked.dtm", moduleImage());
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    ::chmod(dir_.c_str(), 0755);

    auto kindSeen = [&]() -> int {
        LoadFailure failure;
        openModuleFile(locked.c_str(), failure);
        return static_cast<int>(failure.kind);
    };
    int kind = -1;
    if (::geteuid() != 0) {
        kind = kindSeen();
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // 65534: the usual unprivileged "nobody".
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(200);
            }
            ::_exit(kindSeen());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 200) {
            GTEST_SKIP() << "cannot give up root to test permissions";
        }
        kind = WEXITSTATUS(status);
    }
    // Someone who can read it anyway (a capability, not root) proves nothing.
    if (kind == static_cast<int>(LoadFailureKind::None)) {
        GTEST_SKIP() << "this user may read files without read permission";
    }
    EXPECT_EQ(kind, static_cast<int>(LoadFailureKind::NoPermission));
    LoadFailure failure;
    failure.kind = LoadFailureKind::NoPermission;
    EXPECT_EQ(describeLoadFailure(failure), "permission denied");
}

TEST_F(LoadLimitTest, ImagesJustUnderAndOverTheLimit) {
    const Bytes plain = moduleImage();
    const Bytes packed = test::icePack(plain);
    ASSERT_LT(packed.size(), plain.size() / 4);
    const size_t n = plain.size();

    struct Case {
        const char* what;
        Bytes image;
        size_t limit;
        bool loads;
    };
    const Case cases[] = {
        {"plain, as large as the limit", plain, n, true},
        {"plain, one byte over", plain, n - 1, false},
        {"packed, unpacks to the limit", packed, n, true},
        {"packed, unpacks to one byte over", packed, n - 1, false},
        {"packed, header claims one byte more", withUnpackedLength(packed, uint32_t(n + 1)), n, false},
        {"packed, header claims 2 GB", claimingHeader(2'000'000'000u, 5'000'000), 64 * kMiB, false},
        {"a limit of 0", plain, 0, false},
    };
    for (const Case& c : cases) {
        LoadOptions options;
        options.maxModuleBytes = c.limit;
        // In memory and from a file alike.
        for (bool fromFile : {false, true}) {
            const std::string file = fromFile ? write("image.dtm", c.image) : std::string();
            LoadFailure failure;
            test::resetLargestAllocation();
            auto module = fromFile ? openModuleFile(file.c_str(), failure, nullptr, options)
                                   : loadModuleImage(c.image.data(), c.image.size(), failure, nullptr, options);
            const size_t largest = test::largestAllocation();
            const std::string where = std::string(c.what) + (fromFile ? " (file)" : " (memory)");
            if (c.loads) {
                ASSERT_TRUE(module) << where << ": " << describeLoadFailure(failure);
                EXPECT_STREQ(module->name, "limits") << where;
                continue;
            }
            EXPECT_FALSE(module) << where;
            EXPECT_EQ(failure.kind, LoadFailureKind::TooLarge) << where << ": " << describeLoadFailure(failure);
            EXPECT_EQ(failure.limit, c.limit) << where;
            EXPECT_LE(largest, c.limit) << where;
        }
    }
}

// A sample declared longer than its data is filled with zeros; a small
// limit holds those zeros too (the default allows 64 MiB of them).
TEST_F(LoadLimitTest, ZerosForShortSamplesAreHeldToTheLimit) {
    DtmBuilder b;
    b.setName("limits");
    InstrumentSpec spec = InstrumentSpec::from8({1, 2, 3});
    spec.length = 600'000;
    b.addInstrument(spec);
    const Bytes image = b.build();
    LoadFailure failure;
    auto module = loadModuleImage(image.data(), image.size(), failure);
    ASSERT_TRUE(module) << describeLoadFailure(failure);
    EXPECT_GE(module->instruments[0].dataBytes, 600'000);

    LoadOptions small;
    small.maxModuleBytes = 64 << 10;
    test::resetLargestAllocation();
    EXPECT_FALSE(loadModuleImage(image.data(), image.size(), failure, nullptr, small));
    EXPECT_LE(test::largestAllocation(), small.maxModuleBytes);
    EXPECT_EQ(failure.kind, LoadFailureKind::TooLarge);
    EXPECT_EQ(describeLoadFailure(failure), "the module is too large (over 64 KiB)");
    EXPECT_EQ(failure.offset, test::chunkOffset(image, "DAIT"));
}

// Without options, the default limit holds: a module far beyond any real one
// (a few megabytes) is refused, one of real size loads.
TEST_F(LoadLimitTest, TheDefaultLimitIs64MiB) {
    EXPECT_EQ(LoadOptions{}.maxModuleBytes, 64 * kMiB);
    const Bytes packed = test::icePack(moduleImage());
    LoadFailure failure;
    EXPECT_TRUE(loadModuleImage(packed.data(), packed.size(), failure));
    const Bytes over = claimingHeader(uint32_t(64 * kMiB + 1), 200'000);
    EXPECT_FALSE(loadModuleImage(over.data(), over.size(), failure));
    EXPECT_EQ(failure.kind, LoadFailureKind::TooLarge);
    const Bytes at = claimingHeader(uint32_t(64 * kMiB), 200'000);
    EXPECT_FALSE(loadModuleImage(at.data(), at.size(), failure));
    EXPECT_NE(failure.kind, LoadFailureKind::TooLarge); // taken, then unpacked and found no module
}

} // namespace
} // namespace ombrel
