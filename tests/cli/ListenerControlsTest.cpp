// SPDX-License-Identifier: MIT
// ombrel render with the listener's controls, run as a program: muted and
// soloed tracks, stereo separation and gain byte for byte against the
// session's own controls, stems against renders of each track alone, a
// track beyond the song's, and the options' errors.

#include "ToolRunner.h"
#include "session/Session.h"
#include "support/DtmBuilder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

const std::string kDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo.dtm";
const std::string kClassicDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo-classic.dtm";

// The whole song from a session the controls are given to, as the bytes of
// a 16-bit WAV's data.
std::vector<uint8_t> sessionBytes(const std::string& path, const std::function<void(Session&)>& controls) {
    Session session{Session::Settings{}};
    std::string reason;
    EXPECT_EQ(session.openFile(path.c_str(), reason), OpenStatus::Ok) << reason;
    controls(session);
    std::vector<uint8_t> bytes;
    int16_t pcm[2 * 4096];
    for (size_t got; (got = session.render(pcm, 4096)) > 0;) {
        const auto* from = reinterpret_cast<const uint8_t*>(pcm);
        bytes.insert(bytes.end(), from, from + 4 * got);
    }
    return bytes;
}

std::vector<uint8_t> toolBytes(std::vector<std::string> options, const std::string& song = kDemo) {
    const std::string out = tempPath("controls.wav");
    std::filesystem::remove(out);
    std::vector<std::string> args = {"render", song, "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return wavData(readBytes(out));
}

// Tracks are numbered from 1 on the command line, from 0 in the session;
// a solo wins over a mute; the separation and the gain take the song's
// whole mix. The defaults are the plain render, byte for byte.
TEST(ToolControls, RenderTakesTheSessionsControlsByteForByte) {
    const std::vector<uint8_t> plain = toolBytes({});
    ASSERT_GT(plain.size(), 100000u);
    EXPECT_TRUE(toolBytes({"--stereo-separation", "100", "--gain", "0"}) == plain);
    struct Case {
        std::vector<std::string> options;
        std::function<void(Session&)> controls;
    };
    const std::vector<Case> cases = {
        {{"--mute", "2,5"},
         [](Session& s) {
             s.setTrackMuted(1, true);
             s.setTrackMuted(4, true);
         }},
        {{"--mute", "1-3,8"},
         [](Session& s) {
             for (int t : {0, 1, 2, 7}) {
                 s.setTrackMuted(t, true);
             }
         }},
        {{"--solo", "1,3", "--mute", "1,2"},
         [](Session& s) {
             s.setTrackSoloed(0, true);
             s.setTrackSoloed(2, true);
         }},
        {{"--stereo-separation", "0"}, [](Session& s) { s.setStereoSeparation(0); }},
        {{"--stereo-separation", "150%", "--gain", "-3.5"},
         [](Session& s) {
             s.setStereoSeparation(150);
             s.setGainSteps(-7);
         }},
        {{"--gain", "+12dB", "--mute", "4"},
         [](Session& s) {
             s.setGainSteps(24);
             s.setTrackMuted(3, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.options));
        const std::vector<uint8_t> expected = sessionBytes(kDemo, c.controls);
        EXPECT_NE(expected, plain);
        EXPECT_TRUE(toolBytes(c.options) == expected);
    }
}

// One file per track beside the output, each the render of that track
// alone, all of one length, in the output's format; the mix not written.
TEST(ToolControls, StemsAreTheTracksAloneBesideTheOutput) {
    const std::string folder = tempPath("stems");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const ToolRun run = runTool({"render", kDemo, "-o", folder + "/song.wav", "--stems", "--gain", "-6", "-j", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("8 rendered, 0 failed\n"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(folder + "/song.wav"));
    size_t length = 0;
    for (int track = 1; track <= 8; ++track) {
        SCOPED_TRACE(track);
        const std::string stem = folder + "/song-0" + std::to_string(track) + ".wav";
        const std::vector<uint8_t> bytes = readBytes(stem);
        const std::vector<uint8_t> alone = toolBytes({"--solo", std::to_string(track), "--gain", "-6"});
        EXPECT_TRUE(wavData(bytes) == alone);
        length = length == 0 ? bytes.size() : length;
        EXPECT_EQ(bytes.size(), length);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/song-09.wav"));

    // FLAC stems for a FLAC output; into a folder, each module's by its name.
    const ToolRun flac = runTool({"render", kClassicDemo, "-o", folder + "/mix.flac", "--stems"});
    ASSERT_EQ(flac.status, 0) << flac.err;
    const Audio stem = readAudio(folder + "/mix-08.flac");
    EXPECT_EQ(stem.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const std::string into = folder + "/all/";
    const ToolRun many = runTool({"render", kDemo, kClassicDemo, "-o", into, "--stems"});
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_NE(many.out.find("16 rendered, 0 failed\n"), std::string::npos) << many.out;
    EXPECT_TRUE(readAudio(into + "demo-classic-08.wav").samples == stem.samples);
    EXPECT_TRUE(wavData(readBytes(into + "demo-03.wav")) == toolBytes({"--solo", "3"}));
}

// A track the song does not have fails that song with the reason; the
// others go on.
TEST(ToolControls, ATrackBeyondTheSongsFailsThatFile) {
    const std::string out = tempPath("beyond.wav");
    std::filesystem::remove(out);
    ToolRun run = runTool({"render", kDemo, "-o", out, "--solo", "2,9"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrel: " + kDemo + ": track 9 is beyond the song's 8 tracks\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    // Of two songs into a folder, the one that has the track renders.
    DtmBuilder b;
    b.setTracks(2);
    b.addPattern(4);
    const std::string small = tempPath("two-tracks.dtm");
    writeBytes(small, b.build());
    const std::string folder = tempPath("beyond") + "/";
    std::filesystem::remove_all(folder);
    run = runTool({"render", small, kDemo, "-o", folder, "--mute", "3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrel: " + small + ": track 3 is beyond the song's 2 tracks\n");
    EXPECT_NE(run.out.find("1 rendered, 1 failed"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::exists(folder + "demo.wav"));
    EXPECT_FALSE(std::filesystem::exists(folder + "two-tracks.wav"));
}

TEST(ToolControls, WrongValuesAreUsageErrors) {
    const std::string out = tempPath("wrong.wav");
    std::filesystem::remove(out);
    struct Case {
        std::vector<std::string> options;
        std::string line;
    };
    const std::string tracks = "needs track numbers from 1 to 32, such as 2,5 or 1-4";
    const std::string gain = "ombrel: render: --gain needs decibels from -24 to +12 in steps of 0.5, such as -3 or 1.5";
    const std::string separation =
        "ombrel: render: --stereo-separation needs a percentage from 0 (mono) to 200 (100: as the song pans)";
    const std::vector<Case> cases = {
        {{"--mute", "0"}, "ombrel: render: --mute " + tracks},
        {{"--mute", "33"}, "ombrel: render: --mute " + tracks},
        {{"--mute", "1,,2"}, "ombrel: render: --mute " + tracks},
        {{"--solo", "4-2"}, "ombrel: render: --solo " + tracks},
        {{"--solo", "one"}, "ombrel: render: --solo " + tracks},
        {{"--gain", "12.5"}, gain},
        {{"--gain", "-24.5"}, gain},
        {{"--gain", "1.25"}, gain},
        {{"--gain", "loud"}, gain},
        {{"--stereo-separation", "201"}, separation},
        {{"--stereo-separation", "-1"}, separation},
        {{"--stems", "--mute", "1"},
         "ombrel: render: --stems and --mute or --solo exclude each other (each stem is one track alone)"},
        {{"--stems", "--solo", "1"},
         "ombrel: render: --stems and --mute or --solo exclude each other (each stem is one track alone)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.options));
        std::vector<std::string> args = {"render", kDemo, "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.line);
    }
    const ToolRun toStdout = runTool({"render", kDemo, "-o", "-", "--stems"});
    EXPECT_EQ(toStdout.status, 2);
    EXPECT_EQ(toStdout.err.substr(0, toStdout.err.find('\n')),
              "ombrel: render: --stems writes a file per track: give -o FILE or -o DIR/, not -o -");
    EXPECT_EQ(toStdout.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
} // namespace ombrel::test
