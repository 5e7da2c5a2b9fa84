// SPDX-License-Identifier: MIT
// The playback entry points and the decode thread, driven through the record
// with a scripted output, visualisation and DSP.

#include "HostHarness.h"

#include "host/PluginState.h"
#include "support/DtmBuilder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace ombrel::test {
namespace {

using Events = std::vector<HostEvent>;

std::vector<HostEvent> named(const Events& events, const std::string& name) {
    std::vector<HostEvent> out;
    for (const HostEvent& e : events) {
        if (e.name == name) {
            out.push_back(e);
        }
    }
    return out;
}

// Index of the first event with that name at or after `from`; -1 if none.
int indexOf(const Events& events, const std::string& name, size_t from = 0) {
    for (size_t i = from; i < events.size(); ++i) {
        if (events[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool allZero(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// A 16-row song: 96 ticks of 882 frames after the starting block of 576
// frames, 148 blocks in all, the last one whole.
constexpr int kShortSongBlocks = (576 + 96 * 882) / 576;

TEST(Playback, PlayOpensTheOutputAndTellsTheHostInOrder) {
    HostHarness h;
    h.openResult = 345;
    h.canWrite = 0; // keep the thread waiting
    std::string path = writeTempFile("song.dtm", shortSong());
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    Events events = h.events();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0].name, "Open");
    EXPECT_EQ(events[0].args, (std::vector<int64_t>{44100, 2, 16, -1, -1}));
    EXPECT_EQ(events[1].name, "SetInfo");
    EXPECT_EQ(events[1].args, (std::vector<int64_t>{1411, 44, 2, 1}));
    EXPECT_EQ(events[2].name, "SAVSAInit");
    EXPECT_EQ(events[2].args, (std::vector<int64_t>{345, 44100}));
    EXPECT_EQ(events[3].name, "VSASetInfo");
    EXPECT_EQ(events[3].args, (std::vector<int64_t>{44100, 2}));
    EXPECT_EQ(events[4].name, "OutSetVolume");
    EXPECT_EQ(events[4].args, (std::vector<int64_t>{-666}));
    EXPECT_EQ(h.record().GetLength(), 1920);

    // The thread asks for room and sleeps while there is none.
    ASSERT_TRUE(h.waitForCount("CanWrite", 2));
    EXPECT_EQ(h.count("Write"), 0);
    h.record().Stop();
}

TEST(Playback, WritesBlocksWithTimestampsUntilTheSongEndsThenDrains) {
    // The song's every tick is written after the starting block: 16 rows
    // end at a block's end, 24 rows (144 ticks) half-way into block 221.
    for (int rows : {16, 24}) {
        SCOPED_TRACE(rows);
        HostHarness h;
        h.playingPolls = 3;
        std::string path = writeTempFile("song.dtm", shortSong(rows));
        ASSERT_EQ(h.record().Play(path.c_str()), 0);
        ASSERT_TRUE(h.waitForCount("PostMessage", 1));
        h.record().Stop();
        Events events = h.events();

        // Each block: visualisation with the position before the block, then
        // the write of 2304 bytes, or of the song's last frames. The position
        // advances by the frames' true length without drift.
        const int64_t frames = 576 + rows * 6 * 882;
        std::vector<HostEvent> writes = named(events, "Write");
        std::vector<HostEvent> sa = named(events, "SAAddPCMData");
        std::vector<HostEvent> vsa = named(events, "VSAAddPCMData");
        ASSERT_EQ(static_cast<int64_t>(writes.size()), (frames + 575) / 576);
        ASSERT_EQ(sa.size(), writes.size());
        ASSERT_EQ(vsa.size(), writes.size());
        int64_t written = 0;
        for (size_t k = 0; k < writes.size(); ++k) {
            int64_t timestamp = static_cast<int64_t>(k) * 576 * 1000 / 44100;
            EXPECT_EQ(writes[k].args[0], 4 * std::min<int64_t>(576, frames - written));
            EXPECT_EQ(sa[k].args, (std::vector<int64_t>{2, 16, timestamp})) << k;
            EXPECT_EQ(vsa[k].args, (std::vector<int64_t>{2, 16, timestamp})) << k;
            written += writes[k].args[0] / 4;
        }
        EXPECT_EQ(written, frames);
        // The reported time reaches the song's length at its end.
        EXPECT_EQ(pluginState().decodePositionMs.load(), frames * 1000 / 44100);
        // The last frames are the song's own, loud ones.
        EXPECT_FALSE(allZero(h.writes().back()));
        int firstSa = indexOf(events, "SAAddPCMData");
        EXPECT_EQ(events[firstSa + 1].name, "VSAAddPCMData");
        EXPECT_EQ(events[firstSa + 2].name, "Write");

        // The first block is silence, the song is heard after it.
        std::vector<std::vector<uint8_t>> data = h.writes();
        EXPECT_TRUE(allZero(data.front()));
        EXPECT_FALSE(allZero(data[1]));

        // Draining: CanWrite and IsPlaying until the output has played
        // everything, then message 1026 with zero parameters, then nothing.
        int lastWrite = -1;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].name == "Write") {
                lastWrite = static_cast<int>(i);
            }
        }
        int post = indexOf(events, "PostMessage");
        std::vector<std::string> drain;
        for (int i = lastWrite + 1; i < post; ++i) {
            drain.push_back(events[i].name);
        }
        // The pass that finds the song ended asks for room first.
        std::vector<std::string> expected = {"CanWrite"};
        for (int i = 0; i < 4; ++i) {
            expected.push_back("CanWrite");
            expected.push_back("IsPlaying");
        }
        EXPECT_EQ(drain, expected);
        EXPECT_EQ(named(events, "IsPlaying").back().args[0], 0);
        EXPECT_EQ(events[post].args, (std::vector<int64_t>{1026, 0, 0}));
        EXPECT_EQ(events[post + 1].name, "Close");
        EXPECT_EQ(events[post + 2].name, "SAVSADeInit");
        EXPECT_EQ(static_cast<int>(events.size()), post + 3);
        EXPECT_EQ(h.count("Unexpected"), 0);
    }
}

TEST(Playback, TheOutputHasToHoldTwoBlocksWhileADspIsActive) {
    // What dsp_dosamples returns decides the bytes written: 4 per frame,
    // never more than the buffer holds (twice the block).
    for (int frames : {576, 300, 1152, 0, 5000}) {
        SCOPED_TRACE(frames);
        HostHarness h;
        h.dspActive = 1;
        h.dspFrames = frames;
        h.canWrite = 4607;
        std::string path = writeTempFile("song.dtm", shortSong());
        ASSERT_EQ(h.record().Play(path.c_str()), 0);
        ASSERT_TRUE(h.waitForCount("CanWrite", 3));
        EXPECT_EQ(h.count("Write"), 0);
        h.canWrite = 4608;
        ASSERT_TRUE(h.waitForCount("Write", 3));
        h.record().Stop();
        Events events = h.events();
        int dsp = indexOf(events, "dsp_dosamples");
        ASSERT_GE(dsp, 2);
        EXPECT_EQ(events[dsp - 2].name, "SAAddPCMData");
        EXPECT_EQ(events[dsp - 1].name, "VSAAddPCMData");
        EXPECT_EQ(events[dsp].args, (std::vector<int64_t>{576, 16, 2, 44100}));
        EXPECT_EQ(events[dsp + 1].name, "Write");
        for (const HostEvent& w : named(events, "Write")) {
            EXPECT_EQ(w.args[0], 4 * std::clamp(frames, 0, 1152));
        }
    }
}

TEST(Playback, SeekFlushesRendersSilentlyAndStartsWithSilence) {
    struct Case {
        int targetMs;
        int silentRenders;
    };
    for (Case c : {Case{100, 8}, Case{0, 0}, Case{1000, 77}}) {
        SCOPED_TRACE(c.targetMs);
        HostHarness h;
        h.canWrite = 0;
        std::string path = writeTempFile("song.dtm", shortSong());
        ASSERT_EQ(h.record().Play(path.c_str()), 0);
        ASSERT_TRUE(h.waitForCount("CanWrite", 1));
        h.clear();
        h.record().SetOutputTime(c.targetMs);
        ASSERT_TRUE(h.waitForCount("Flush", 1));
        h.canWrite = 1 << 20;
        ASSERT_TRUE(h.waitForCount("Write", 2));
        h.record().Stop();

        Events events = h.events();
        int flush = indexOf(events, "Flush");
        EXPECT_EQ(events[flush].args[0], c.targetMs);
        EXPECT_EQ(pluginState().session->lastSeek().silentRenders, c.silentRenders);
        // Playing resumes from the target, with a block of silence first.
        std::vector<HostEvent> sa = named(events, "SAAddPCMData");
        ASSERT_GE(sa.size(), 2u);
        EXPECT_EQ(sa[0].args[2], c.targetMs);
        EXPECT_EQ(sa[1].args[2], c.targetMs + 13);
        std::vector<std::vector<uint8_t>> data = h.writes();
        EXPECT_TRUE(allZero(data[0]));
        EXPECT_FALSE(allZero(data[1]));
    }
}

TEST(Playback, WaitingForTheOutputWorksOutTheSeekPoints) {
    HostHarness h;
    h.canWrite = 0;
    std::string path = writeTempFile("song.dtm", shortSong(64));
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    // The first wait works out the whole short song's points.
    ASSERT_TRUE(h.waitForCount("CanWrite", 2));
    h.record().SetOutputTime(6000);
    ASSERT_TRUE(h.waitForCount("Flush", 1));
    h.canWrite = 1 << 20;
    ASSERT_TRUE(h.waitForCount("Write", 2));
    h.record().Stop();
    EXPECT_EQ(pluginState().session->lastSeek().silentRenders, 460);
    EXPECT_LT(pluginState().session->lastSeek().report.rendersMade, 460 / 2);
    EXPECT_FALSE(allZero(h.writes()[1]));
}

TEST(Playback, SeekPastTheEndEndsTheSong) {
    HostHarness h;
    // Nothing is played before the seek: the song cannot end before it, and
    // the seek starts where a fresh engine's tick schedule stands (how many
    // blocks playback had made would move its first tick).
    h.canWrite = 0;
    std::string path = writeTempFile("song.dtm", shortSong());
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    ASSERT_TRUE(h.waitForCount("CanWrite", 1));
    h.record().SetOutputTime(600000);
    ASSERT_TRUE(h.waitForCount("Flush", 1));
    h.canWrite = 1 << 20;
    ASSERT_TRUE(h.waitForCount("PostMessage", 1));
    h.record().Stop();
    Events events = h.events();
    int flush = indexOf(events, "Flush");
    ASSERT_GE(flush, 0);
    EXPECT_EQ(events[flush].args[0], 600000);
    // The silent rendering stops where the song ends (tick 95 of 55 frames
    // at the seek rate falls in chunk 145); nothing more is written.
    EXPECT_EQ(pluginState().session->lastSeek().silentRenders, 95 * 55 / 36 + 1);
    EXPECT_EQ(indexOf(events, "Write", flush), -1);
    EXPECT_EQ(pluginState().decodePositionMs.load(), 600000);
}

TEST(Playback, SeekWhileDrainingPlaysOnFromTheTarget) {
    HostHarness h;
    h.playingForever = true;
    std::string path = writeTempFile("song.dtm", shortSong());
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    ASSERT_TRUE(h.waitForCount("IsPlaying", 3));
    int writesBefore = h.count("Write");
    EXPECT_EQ(writesBefore, kShortSongBlocks);
    h.record().SetOutputTime(1500);
    ASSERT_TRUE(h.waitForCount("Write", writesBefore + 5));
    // Played to its end once more, then drained and reported.
    h.playingForever = false;
    ASSERT_TRUE(h.waitForCount("PostMessage", 1));
    h.record().Stop();
    Events events = h.events();
    int flush = indexOf(events, "Flush");
    ASSERT_GE(flush, 0);
    EXPECT_EQ(events[flush].args[0], 1500);
    EXPECT_EQ(named(events, "SAAddPCMData")[writesBefore].args[2], 1500);
    EXPECT_EQ(pluginState().session->lastSeek().silentRenders, 115);
}

TEST(Playback, StopEndsTheThreadAndClosesEverything) {
    HostHarness h;
    std::string path = writeTempFile("song.dtm", shortSong(64));
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    ASSERT_TRUE(h.waitForCount("Write", 10));
    h.record().Stop();
    Events events = h.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].name, "Close");
    EXPECT_EQ(events.back().name, "SAVSADeInit");
    EXPECT_EQ(pluginState().decodeThread, nullptr);
    EXPECT_EQ(pluginState().session->mixer().module, nullptr);
    // Nothing happens after Stop has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(h.events().size(), events.size());
    // The module stays for the information entry points.
    EXPECT_NE(pluginState().session->module(), nullptr);
}

TEST(Playback, TheSameFilePlayedTwiceIsOpenedOnce) {
    HostHarness h;
    std::string path = writeTempFile("song.dtm", shortSong(16, "first"));
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    ASSERT_TRUE(h.waitForCount("Write", 5));
    h.record().Stop();

    // With the file gone only the module held can make the second play work.
    std::filesystem::remove(path);
    h.clear();
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    ASSERT_TRUE(h.waitForCount("Write", 3));
    h.record().Stop();
    // From the beginning: silence first, timestamps from 0.
    EXPECT_EQ(named(h.events(), "SAAddPCMData")[0].args[2], 0);
    EXPECT_TRUE(allZero(h.writes()[0]));
    EXPECT_EQ(h.record().GetLength(), 1920);

    // Another name is opened, and the gone file cannot be played again.
    std::string other = writeTempFile("other.dtm", shortSong(8, "second"));
    ASSERT_EQ(h.record().Play(other.c_str()), 0);
    h.record().Stop();
    EXPECT_EQ(h.record().Play(path.c_str()), 1);
    EXPECT_EQ(h.record().GetLength(), 0);
}

TEST(Playback, LongFileNamesAreKeptAndComparedWhole) {
    HostHarness h;
    // Two names of over 300 characters that differ only at their ends.
    std::string folder = ::testing::TempDir() + "ombrel_host_long_names/" + std::string(150, 'a') +
                         "/" + std::string(150, 'b');
    std::filesystem::create_directories(folder);
    std::string first = folder + "/song-1.dtm";
    std::string second = folder + "/song-2.dtm";
    auto write = [](const std::string& path, const std::vector<uint8_t>& image) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    };
    write(first, shortSong(16, "first"));
    write(second, shortSong(8, "second"));
    ASSERT_GT(first.size(), 300u);

    char title[256] = {};
    ASSERT_EQ(h.record().Play(first.c_str()), 0);
    h.record().Stop();
    std::filesystem::remove(first);
    ASSERT_EQ(h.record().Play(second.c_str()), 0);
    h.record().Stop();
    h.record().GetFileInfo(nullptr, title, nullptr);
    EXPECT_STREQ(title, "second");
    ASSERT_EQ(h.record().Play(second.c_str()), 0); // reused
    h.record().Stop();
    EXPECT_EQ(h.record().Play(first.c_str()), 1); // gone, and not mistaken for the other
    std::filesystem::remove_all(::testing::TempDir() + "ombrel_host_long_names");
}

TEST(Playback, PlayFailures) {
    HostHarness h;
    std::string good = writeTempFile("song.dtm", shortSong());

    // A file that cannot be opened: result 1, length 0, nothing opened.
    ASSERT_EQ(h.record().Play(good.c_str()), 0);
    h.record().Stop();
    h.clear();
    EXPECT_EQ(h.record().Play("/nonexistent/ombrel.dtm"), 1);
    EXPECT_EQ(h.record().GetLength(), 0);
    EXPECT_EQ(pluginState().session->module(), nullptr);
    EXPECT_EQ(h.count("Open"), 0);

    // Not a module at all.
    std::string junk = writeTempFile("junk.dtm", std::vector<uint8_t>(100, 0x41));
    EXPECT_EQ(h.record().Play(junk.c_str()), 1);

    // An output that cannot be opened: the module is dropped.
    h.openResult = -1;
    h.clear();
    EXPECT_EQ(h.record().Play(good.c_str()), 1);
    EXPECT_EQ(h.eventNames(), std::vector<std::string>{"Open"});
    EXPECT_EQ(pluginState().session->module(), nullptr);
    EXPECT_EQ(pluginState().decodeThread, nullptr);
    h.openResult = 0;

    // No engine after Quit.
    h.record().Quit();
    EXPECT_EQ(h.record().Play(good.c_str()), 1);
    EXPECT_EQ(h.count("Open"), 1);
}

TEST(Playback, TooManyTracksAreRefused) {
    HostHarness h;
    DtmBuilder b;
    b.setTracks(33);
    b.addPattern(4);
    std::string path = writeTempFile("wide.dtm", b.build());
    EXPECT_EQ(h.record().Play(path.c_str()), 1);
    EXPECT_EQ(pluginState().session->module(), nullptr);
    EXPECT_EQ(h.count("Open"), 0);
}

TEST(Playback, OutputTimeIsThePositionMinusWhatTheOutputStillHolds) {
    HostHarness h;
    h.canWrite = 0;
    std::string path = writeTempFile("song.dtm", shortSong());
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    h.writtenTime = 5000;
    h.outputTime = 4200;
    h.clear();
    EXPECT_EQ(h.record().GetOutputTime(), 0 + 4200 - 5000);
    std::vector<std::string> asked;
    for (const std::string& name : h.eventNames()) {
        if (name == "GetWrittenTime" || name == "GetOutputTime") {
            asked.push_back(name);
        }
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"GetWrittenTime", "GetOutputTime"}));

    h.record().SetOutputTime(1000);
    ASSERT_TRUE(h.waitForCount("Flush", 1));
    ASSERT_TRUE(h.waitForCount("CanWrite", h.count("CanWrite") + 1));
    EXPECT_EQ(h.record().GetOutputTime(), 1000 + 4200 - 5000);
    h.record().Stop();
}

TEST(Playback, LengthIsTruncated) {
    HostHarness h;
    pluginState().lengthMs = 12345.9;
    EXPECT_EQ(h.record().GetLength(), 12345);
    pluginState().lengthMs = 0.0;
}

TEST(Playback, AStuckThreadIsReportedAndEndedByForce) {
    OMBREL_SKIP_IF_CANCEL_UNSUPPORTED();
    HostHarness h;
    pluginState().stopWaitMs = 100;
    std::string path = writeTempFile("song.dtm", shortSong());
    h.holdCanWrite = true; // the thread's first CanWrite never returns
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    while (!h.canWriteHeld) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    h.record().Stop();
    std::vector<HostHarness::Box> boxes = h.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "error asking thread to die!\n");
    EXPECT_EQ(boxes[0].caption, "error killing decode thread");
    EXPECT_EQ(boxes[0].owner, h.window());
    std::vector<std::string> names = h.eventNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[names.size() - 3], "MessageBox");
    EXPECT_EQ(names[names.size() - 2], "Close");
    EXPECT_EQ(names.back(), "SAVSADeInit");
    EXPECT_EQ(pluginState().decodeThread, nullptr);

    // The plug-in plays on afterwards.
    h.holdCanWrite = false;
    pluginState().stopWaitMs = kStopWaitMs;
    h.clear();
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    ASSERT_TRUE(h.waitForCount("Write", 3));
    h.record().Stop();
}

TEST(Playback, PlayWithoutStopEndsTheOldSongFirst) {
    HostHarness h;
    std::string path = writeTempFile("song.dtm", shortSong(64));
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    ASSERT_TRUE(h.waitForCount("Write", 3));
    h.clear();
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    std::vector<std::string> names = h.eventNames();
    int close = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "Close") {
            close = static_cast<int>(i);
            break;
        }
    }
    ASSERT_GE(close, 0);
    EXPECT_EQ(names[close + 1], "SAVSADeInit");
    EXPECT_EQ(names[close + 2], "Open");
    h.record().Stop();
}

} // namespace
} // namespace ombrel::test
