// The play command without a terminal: one line per file, unplayable files
// reported with the loader's reason and skipped, folders in name order.

#include "PlayFixtures.h"
#include "cli/play/PlayCommand.h"
#include "cli/play/PlayList.h"
#include "cli/play/SoundOutModule.h"
#include "loader/ModuleFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::cli {
namespace {

int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    return playCommand(static_cast<int>(argv.size()), argv.data());
}

std::string reasonFor(const std::string& path) {
    LoadFailure failure;
    EXPECT_FALSE(openModuleFile(path.c_str(), failure));
    return describeLoadFailure(failure);
}

TEST(PlayCommand, PlaysFilesInTurnAndSkipsWhatCannotBePlayed) {
    test::ScratchFolder folder;
    const std::string first = folder.write("first.dtm", test::shortSong(2, "First"));
    const std::string junk = folder.write("junk.dtm", {'n', 'o', 'p', 'e', 0, 0, 0, 0});
    const std::string missing = (folder.path() / "missing.dtm").string();
    const std::string second = folder.write("second.dtm", test::shortSong(3, "Second"));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run({"play", "--device", "null", first, junk, missing, second});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "[1/4] " + first + ": First (0:00)\n[4/4] " + second + ": Second (0:00)\n");
    EXPECT_EQ(err, "ombrel: " + junk + ": " + reasonFor(junk) + "\nombrel: " + missing + ": " +
                       reasonFor(missing) + "\n");
    EXPECT_FALSE(soundDevice().isOpen());
}

TEST(PlayCommand, AFolderPlaysItsDtmFilesInNameOrder) {
    test::ScratchFolder folder;
    folder.write("b.dtm", test::shortSong(2, "B"));
    folder.write("A.DTM", test::shortSong(2, "A"));
    folder.write("c.txt", test::shortSong(2, "not listed"));
    std::filesystem::create_directory(folder.path() / "sub.dtm");

    std::vector<PlayListProblem> problems;
    const std::vector<std::string> files =
        expandPlayList({folder.path().string(), "x.dtm"}, problems);
    EXPECT_TRUE(problems.empty());
    const std::vector<std::string> expected = {(folder.path() / "A.DTM").string(),
                                               (folder.path() / "b.dtm").string(), "x.dtm"};
    EXPECT_EQ(files, expected);

    test::ScratchFolder empty;
    EXPECT_TRUE(expandPlayList({empty.path().string()}, problems).empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].reason, "no .dtm files in the folder");
}

TEST(PlayCommand, StartTimeAndVolumeApplyAndTheSongStillEnds) {
    test::ScratchFolder folder;
    const std::string song = folder.write("song.dtm", test::shortSong(32, "Long")); // 3840 ms
    testing::internal::CaptureStdout();
    const int status = run({"play", "--device", "null", "--start", "3500", "--volume", "10", song});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(soundDevice().volume(), 10);
    EXPECT_GE(soundDevice().clock().outputMsExact(), 3500.0);
    soundDevice().setVolume(255);
}

TEST(PlayCommand, AStartTimeForAFileThePluginRefusesDoesNotHoldBackTheNext) {
    test::ScratchFolder folder;
    test::DtmBuilder wide;
    wide.setTracks(33); // loads, but the plug-in refuses more than 32 tracks
    wide.addPattern(4);
    const std::string refused = folder.write("wide.dtm", wide.build());
    const std::string song = folder.write("song.dtm", test::shortSong(2, "Next"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run({"play", "--device", "null", "--start", "100", refused, song});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "ombrel: " + refused + ": the plug-in cannot play it\n");
    EXPECT_EQ(out, "[2/2] " + song + ": Next (0:00)\n");
}

TEST(PlayCommand, UsageErrorsAndAMissingDevice) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"play"}), 2);
    EXPECT_EQ(run({"play", "--volume", "256", "x.dtm"}), 2);
    EXPECT_EQ(run({"play", "--start", "-1", "x.dtm"}), 2);
    EXPECT_EQ(run({"play", "--device"}), 2);
    EXPECT_EQ(run({"play", "--loud", "x.dtm"}), 2);
    testing::internal::GetCapturedStderr();

    test::ScratchFolder folder;
    const std::string song = folder.write("song.dtm", test::shortSong(2));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"play", "--device", "ombrel-no-such-device", song, song}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Reported once: without a device nothing else is tried.
    EXPECT_EQ(err.find("ombrel: " + song + ": cannot open sound device \"ombrel-no-such-device\""),
              0u);
    EXPECT_EQ(err.find('\n'), err.size() - 1);
}

} // namespace
} // namespace ombrel::cli
