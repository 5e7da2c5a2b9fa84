// SPDX-License-Identifier: MIT
// The library's session at 44100 Hz, 16-bit, against the plug-in on a fresh
// play: the same bytes from the start and after a seek, the first silent
// block included, up to the song's end.

#include "host/HostHarness.h"
#include "support/DtmBuilder.h"

#include "ombrel/ombrel.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::test {
namespace {

// Everything the plug-in writes from Play (and a seek made before the first
// block) to its end-of-file message.
std::vector<uint8_t> pluginBytes(const std::string& path, int seekMs) {
    HostHarness h;
    h.canWrite = 0;
    EXPECT_EQ(h.record().Play(path.c_str()), 0);
    if (seekMs >= 0) {
        EXPECT_TRUE(h.waitForCount("CanWrite", 1));
        h.record().SetOutputTime(seekMs);
        EXPECT_TRUE(h.waitForCount("Flush", 1));
    }
    h.canWrite = 1 << 20;
    EXPECT_TRUE(h.waitForCount("PostMessage", 1, 60000));
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& block : h.writes()) {
        all.insert(all.end(), block.begin(), block.end());
    }
    h.record().Stop();
    return all;
}

std::vector<uint8_t> sessionBytes(const std::string& path, int seekMs) {
    ombrel_song* song = nullptr;
    char reason[256];
    EXPECT_EQ(ombrel_open_file(path.c_str(), nullptr, &song, reason, sizeof reason), OMBREL_OK) << reason;
    if (song == nullptr) {
        return {};
    }
    if (seekMs >= 0) {
        ombrel_seek(song, seekMs);
    }
    std::vector<uint8_t> all;
    std::vector<int16_t> buffer(2 * 1000);
    size_t got = 0;
    while (ombrel_render_s16(song, buffer.data(), 1000, &got) == OMBREL_OK) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
        all.insert(all.end(), bytes, bytes + 4 * got);
    }
    ombrel_close(song);
    return all;
}

TEST(SessionMatchesPlugin, SameBytesFromTheStartAndAfterASeek) {
    // A song with stereo, 16-bit and 2.04 cells (the demo files), and a
    // short one that ends within its first seconds.
    std::vector<std::string> files;
    for (const char* name : {"demo.dtm", "demo-packed.dtm", "demo-classic.dtm"}) {
        files.push_back(std::string(OMBREL_SOURCE_DIR) + "/examples/" + name);
    }
    files.push_back(writeTempFile("session-short.dtm", shortSong(24)));
    for (const std::string& file : files) {
        for (int seekMs : {-1, 0, 100, 1500, 5000, 40000, 600000}) {
            const std::vector<uint8_t> plugin = pluginBytes(file, seekMs);
            const std::vector<uint8_t> session = sessionBytes(file, seekMs);
            EXPECT_EQ(plugin.size(), session.size()) << file << " from " << seekMs;
            EXPECT_TRUE(plugin == session) << file << " from " << seekMs;
        }
    }
}

} // namespace
} // namespace ombrel::test
