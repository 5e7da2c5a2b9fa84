// SPDX-License-Identifier: MIT
#include "cli/play/PlayerScreen.h"
#include "cli/platform/Terminal.h"

#include <gtest/gtest.h>

namespace ombrel::cli {
namespace {

TEST(Terminal, KeysAndArrowSequences) {
    const std::pair<std::string, Key> cases[] = {
        {" ", Key::Space},      {"\x1b[D", Key::Left},   {"\x1b[C", Key::Right},     {"\x1bOD", Key::Left},
        {"\x1bOC", Key::Right}, {"n", Key::Next},        {"p", Key::Previous},       {"q", Key::Quit},
        {"Q", Key::Quit},       {"9", Key::VolumeDown},  {"-", Key::VolumeDown},     {"0", Key::VolumeUp},
        {"+", Key::VolumeUp},   {"h", Key::Help},        {"?", Key::Help},           {"\x1b[A", Key::Other},
        {"x", Key::Other},      {"", Key::None},
    };
    for (const auto& [bytes, key] : cases) {
        EXPECT_EQ(Terminal::parseKey(bytes), key) << bytes;
    }
}

TEST(PlayerScreen, TimesAsMinutesAndHours) {
    EXPECT_EQ(PlayerScreen::formatTime(0), "0:00");
    EXPECT_EQ(PlayerScreen::formatTime(65999), "1:05");
    EXPECT_EQ(PlayerScreen::formatTime(3723000), "1:02:03");
    EXPECT_EQ(PlayerScreen::formatTime(-5), "0:00");
}

ScreenState sampleState() {
    ScreenState state;
    state.fileIndex = 1;
    state.fileCount = 3;
    state.name = "a.dtm";
    state.title = "A\x01song \xC3\xA9t\xC3\xA9";
    state.timeMs = 30000;
    state.lengthMs = 60000;
    state.paused = true;
    state.volumePercent = 75;
    state.haveRow = true;
    state.order = 3;
    state.positionCount = 10;
    state.pattern = 7;
    state.row = 12;
    state.rows = 64;
    state.left = 1.0;
    state.tracks = {1.0, 0.0, 0.5, 0.0};
    return state;
}

TEST(PlayerScreen, ShowsTimeRowLevelsAndOneMeterPerTrackOrPair) {
    ScreenState state = sampleState();
    std::vector<std::string> lines = PlayerScreen::render(state, 80);
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "[2/3] a.dtm");
    EXPECT_EQ(lines[1], "  A song \xC3\xA9t\xC3\xA9"); // control characters of the title are blanked
    EXPECT_NE(lines[2].find("0:30 ["), std::string::npos);
    EXPECT_NE(lines[2].find("] 1:00  paused"), std::string::npos);
    EXPECT_NE(lines[3].find("position   3/10  pattern   7  row 12/64  volume 75%"), std::string::npos);
    EXPECT_NE(lines[4].find("L [||||"), std::string::npos);
    EXPECT_EQ(lines[5], "  R [" + std::string(40, ' ') + "]");
    EXPECT_EQ(lines[6], "  notes per track:");
    EXPECT_EQ(lines[7].find("   1 [||||||||]   2 [        ]   3 [||||    ]"), 0u);
    EXPECT_NE(lines.back().find("h keys"), std::string::npos);
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), 80u);
    }

    state.tracks.assign(32, 0.0);
    state.tracks[31] = 1.0;
    lines = PlayerScreen::render(state, 40);
    bool pairs = false;
    bool lastPair = false;
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), 40u);
        pairs |= line == "  notes (pairs of tracks):";
        lastPair |= line.find("31-32[||||||||]") != std::string::npos;
    }
    EXPECT_TRUE(pairs);
    EXPECT_TRUE(lastPair);

    // A song that repeats for ever has no length; the repeats show.
    state.lengthMs = -1;
    state.repeat = 2;
    lines = PlayerScreen::render(state, 80);
    EXPECT_NE(lines[2].find("] --:--"), std::string::npos);
    EXPECT_NE(lines[3].find("repeat 2"), std::string::npos);
}

TEST(PlayerScreen, FitsShortAndNarrowTerminalsAndShowsTheKeys) {
    ScreenState state = sampleState();
    state.tracks.assign(32, 0.5);
    const size_t tall = PlayerScreen::render(state, 80, 100).size();
    for (int rows : {1, 2, 4, 6, 8, 12}) {
        SCOPED_TRACE(rows);
        const std::vector<std::string> lines = PlayerScreen::render(state, 80, rows);
        EXPECT_LE(lines.size(), static_cast<size_t>(std::max(rows - 1, 1)));
        EXPECT_EQ(lines[0], "[2/3] a.dtm");
    }
    // The meters give way before the time line and the keys.
    const std::vector<std::string> short6 = PlayerScreen::render(state, 80, 6);
    ASSERT_EQ(short6.size(), 5u);
    EXPECT_NE(short6[2].find("0:30"), std::string::npos);
    EXPECT_NE(short6[4].find("q quit"), std::string::npos);
    EXPECT_LT(short6.size(), tall);

    // Narrow: a UTF-8 title is cut between characters, never inside one.
    state.title = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    const std::vector<std::string> narrow = PlayerScreen::render(state, 8, 100);
    EXPECT_EQ(narrow[1], "  \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");

    state.showKeys = true;
    const std::vector<std::string> keys = PlayerScreen::render(state, 80, 100);
    std::string all;
    for (const std::string& line : keys) {
        all += line + "\n";
    }
    for (const char* word : {"pause / resume", "seek 5 s", "next / previous", "volume", "hide these keys", "quit"}) {
        EXPECT_NE(all.find(word), std::string::npos) << word;
    }
}

TEST(PlayerScreen, SummaryLineForRunsWithoutATerminal) {
    ScreenState state;
    state.fileIndex = 0;
    state.fileCount = 2;
    state.lengthMs = 125000;
    EXPECT_EQ(PlayerScreen::summaryLine(state, "dir/x.dtm"), "[1/2] dir/x.dtm: (untitled) (2:05)");
    state.lengthMs = -1;
    state.title = std::string("T");
    EXPECT_EQ(PlayerScreen::summaryLine(state, "a\x1b.dtm"), "[1/2] a\\x1b.dtm: T (endless)");
}

} // namespace
} // namespace ombrel::cli
