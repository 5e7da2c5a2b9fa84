// SPDX-License-Identifier: MIT
// The play command without a terminal: one line per file, unplayable files
// reported with their reason and skipped, folders walked by content, start
// and end times, repeats, the volume, a device or thread that fails.

#include "PlayFixtures.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "cli/play/DeviceOutput.h"
#include "cli/play/PlayCommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

namespace ombrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the strings by value because argv needs writable characters. The pointers lead into those
// copies, which live until playCommand returns. No null pointer ends the array, so argc alone
// marks its length.
int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    return playCommand(static_cast<int>(argv.size()), argv.data());
}

PlayOptions nullDevice(std::vector<std::string> files) {
    PlayOptions options;
    options.device = "null";
    options.files = std::move(files);
    return options;
}

// Two of the four files play, yet the status is 1, because one failure is enough to set it. The
// counter shows a file's place in the list, so the second song prints as 4/4 after the two skipped
// ones.
TEST(PlayCommand, PlaysFilesInTurnAndSkipsWhatCannotBePlayed) {
    test::ScratchFolder folder;
    const std::string first = folder.write("first.dtm", test::shortSong(2, "First"));
    const std::string junk = folder.write("junk.dtm", {'n', 'o', 'p', 'e', 0, 0, 0, 0});
    const std::string missing = (folder.path() / "missing.dtm").string();
    // The Latin-1 byte E9 must come out as the UTF-8 pair C3 A9.
    const std::string second = folder.write("second.dtm", test::shortSong(3, "Second \xE9t\xE9"));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run({"play", "--device", "null", first, junk, missing, second});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    // Titles are converted from Latin-1.
    EXPECT_EQ(out, "[1/4] " + first + ": First (0:00)\n[4/4] " + second + ": Second \xC3\xA9t\xC3\xA9 (0:00)\n");
    // Only the start of this message is compared; the reason after the path is left open.
    EXPECT_EQ(err.find("ombrel: " + junk + ": "), 0u) << err;
    EXPECT_NE(err.find("\nombrel: " + missing + ": no such file\n"), std::string::npos) << err;
}

// Files count as modules by their bytes: A.mod holds DTM data and is taken, while c.txt is left
// out without being reported as a problem.
TEST(PlayCommand, FoldersAreWalkedByContentInNameOrder) {
    test::ScratchFolder folder;
    folder.write("b.dtm", test::shortSong(2, "B"));
    folder.write("A.mod", test::shortSong(2, "A"));
    folder.write("c.txt", {'t', 'e', 'x', 't'});
    // ScratchFolder::write does not create folders, so the sub-folder has to exist first.
    std::filesystem::create_directory(folder.path() / "sub");
    folder.write("sub/d.dtm", test::shortSong(2, "D"));

    // x.dtm does not exist, but a path named directly is passed on unchecked and keeps its place
    // after the folder's files. Whether it can be opened shows only at playback.
    InputList list = collectInputs({folder.path().string(), "x.dtm"}, false);
    EXPECT_TRUE(list.problems.empty());
    const std::vector<std::string> expected = {(folder.path() / "A.mod").string(),
                                               (folder.path() / "b.dtm").string(), "x.dtm"};
    EXPECT_EQ(list.files, expected);
    list = collectInputs({folder.path().string()}, true);
    EXPECT_EQ(list.files.size(), 3u);
    EXPECT_EQ(list.files.back(), (folder.path() / "sub" / "d.dtm").string());

    // A folder without modules is a problem with its own reason, not a silent empty list.
    test::ScratchFolder empty;
    list = collectInputs({empty.path().string()}, false);
    EXPECT_TRUE(list.files.empty());
    ASSERT_EQ(list.problems.size(), 1u);
    EXPECT_EQ(list.problems[0].second, "no modules in the folder (-r looks into sub-folders)");
}

// Opening a pipe that has no writer blocks, so it must be recognised before it is opened. It is
// reported but neither counted in the 1/1 nor treated as a failure: the status stays 0.
TEST(PlayCommand, AFifoInAFolderIsSkippedAndTheNextFilePlays) {
    test::ScratchFolder folder;
    ASSERT_EQ(mkfifo((folder.path() / "a-fifo").c_str(), 0600), 0);
    const std::string song = folder.write("b.dtm", test::shortSong(2, "After"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    const int status = run({"play", "--device", "null", folder.path().string()});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "ombrel: " + (folder.path() / "a-fifo").string() + ": not a regular file (a pipe), skipped\n");
    EXPECT_EQ(out, "[1/1] " + song + ": After (0:00)\n");
}

TEST(PlayCommand, StartEndAndVolumeApplyAndTheSongStillEnds) {
    test::ScratchFolder folder;
    const std::string song = folder.write("song.dtm", test::shortSong(32, "Long")); // 3840 ms
    DeviceOutput device;
    PlayOptions options = nullDevice({song});
    options.range.startMs = 3500;
    options.volumePercent = 40;
    testing::internal::CaptureStdout();
    auto start = Clock::now();
    EXPECT_EQ(playFiles(options, device, PlayView::Lines), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_LT(secondsSince(start), 2.0); // the last 340 ms and the device's tail
    EXPECT_EQ(device.volume(), 102);      // 40 % of 255
    EXPECT_GE(device.clock().outputMsExact(), 3500.0);
    EXPECT_FALSE(device.isOpen());

    // An end: each song stops there.
    options = nullDevice({song, song});
    options.range.endMs = 600;
    testing::internal::CaptureStdout();
    start = Clock::now();
    EXPECT_EQ(playFiles(options, device, PlayView::Lines), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_GE(secondsSince(start), 1.1);
    EXPECT_LT(secondsSince(start), 3.0);
}

TEST(PlayCommand, ARepeatPlaysTheLoopAgain) {
    test::ScratchFolder folder;
    const std::string song = folder.write("song.dtm", test::shortSong(4, "Loop")); // 480 ms
    DeviceOutput device;
    PlayOptions options = nullDevice({song});
    options.range.repeats = 2;
    testing::internal::CaptureStdout();
    const auto start = Clock::now();
    EXPECT_EQ(playFiles(options, device, PlayView::Lines), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[1/1] " + song + ": Loop (0:01)\n");
    EXPECT_GE(secondsSince(start), 1.3);
    EXPECT_GE(device.clock().outputMsExact(), 1400.0);
}

TEST(PlayCommand, AStartPastTheEndOrADayIntoAnEndlessSongIsReportedAndTheNextFilePlays) {
    test::ScratchFolder folder;
    const std::string shortOne = folder.write("short.dtm", test::shortSong(2, "Short"));
    const std::string next = folder.write("next.dtm", test::shortSong(2, "Next"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run({"play", "--device", "null", "--start", "5s", shortOne, next});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "ombrel: " + shortOne + ": the start 0:05.000 is past the song's end (0:00.240)\n");
    EXPECT_EQ(out, "[2/2] " + next + ": Next (0:00)\n");

    // A song that repeats for ever is sought at most 24 hours in: a start
    // beyond is refused as render refuses it, and nothing plays.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int endless = run({"play", "--device", "null", "--repeat", "-1", "--start", "25:00:00", shortOne});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ombrel: " + shortOne + ": the start 25:00:00.000 lies more than 24 hours into a song that repeats for ever\n");
    EXPECT_EQ(endless, 1);
}

// 33 tracks is one more than the engine accepts. The refusal gives the file's own reason, and the
// next song plays as 2/2.
TEST(PlayCommand, AModuleTheEngineRefusesDoesNotHoldBackTheNext) {
    test::ScratchFolder folder;
    test::DtmBuilder wide;
    wide.setTracks(33);
    wide.addPattern(4);
    const std::string refused = folder.write("wide.dtm", wide.build());
    const std::string song = folder.write("song.dtm", test::shortSong(2, "Next"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run({"play", "--device", "null", "--start", "100", refused, song});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "ombrel: " + refused + ": more than 32 tracks\n");
    EXPECT_EQ(out, "[2/2] " + song + ": Next (0:00)\n");
}

// The listener's controls as render takes them; a track the song has not
// fails that file, and the next plays.
TEST(PlayCommand, ATrackBeyondTheSongsIsReportedAndTheNextFilePlays) {
    test::ScratchFolder folder;
    const std::string four = folder.write("four.dtm", test::shortSong(2, "Four"));
    test::DtmBuilder wide;
    wide.setName("Eight").setTracks(8);
    wide.addPattern(2);
    const std::string eight = folder.write("eight.dtm", wide.build());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run({"play", "--device", "null", "--solo", "6", "--mute", "1", "--stereo-separation", "50",
                            "--gain", "-6", four, eight});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "ombrel: " + four + ": track 6 is beyond the song's 4 tracks\n");
    EXPECT_EQ(out, "[2/2] " + eight + ": Eight (0:00)\n");
}

TEST(PlayCommand, UsageErrorsAMissingDeviceAndAThreadThatCannotStart) {
    testing::internal::CaptureStderr();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"play"},
             {"play", "--volume", "101", "x.dtm"},
             {"play", "--volume", "-1", "x.dtm"},
             {"play", "--start", "-1", "x.dtm"},
             {"play", "--start", "soon", "x.dtm"},
             {"play", "--end", "1s", "--start", "2s", "x.dtm"},
             {"play", "--repeat", "-2", "x.dtm"},
             {"play", "--device"},
             {"play", "--loud", "x.dtm"},
             {"play", "--mute", "0", "x.dtm"},
             {"play", "--solo", "1-33", "x.dtm"},
             {"play", "--gain", "13", "x.dtm"},
             {"play", "--stereo-separation", "250", "x.dtm"},
             {"play", "--stems", "x.dtm"},
         }) {
        EXPECT_EQ(run(args), 2) << args.back();
    }
    testing::internal::GetCapturedStderr();

    test::ScratchFolder folder;
    const std::string song = folder.write("song.dtm", test::shortSong(2));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"play", "--device", "ombrel-no-such-device", song, song}), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // The device is named, and reported once: without a device nothing else
    // is tried.
    EXPECT_EQ(err, "ombrel: sound device \"ombrel-no-such-device\": cannot be opened: no such device (see 'ombrel "
                   "devices')\n");
    EXPECT_EQ(err.find('\n'), err.size() - 1);

    DeviceOutput device;
    device.setThreadStarter([](DeviceOutput*) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(playFiles(nullDevice({song, song}), device, PlayView::Lines), 1);
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ombrel: sound device \"null\": cannot start the output thread: "), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1);
}

} // namespace
} // namespace ombrel::cli
