#include "cli/play/PlayerScreen.h"
#include "cli/play/Terminal.h"

#include <gtest/gtest.h>

namespace ombrel::cli {
namespace {

TEST(Terminal, KeysAndArrowSequences) {
    const std::pair<std::string, Key> cases[] = {
        {" ", Key::Space},      {"\x1b[D", Key::Left}, {"\x1b[C", Key::Right},
        {"\x1bOD", Key::Left},  {"\x1bOC", Key::Right}, {"n", Key::Next},
        {"p", Key::Previous},   {"q", Key::Quit},      {"Q", Key::Quit},
        {"\x1b[A", Key::Other}, {"x", Key::Other},     {"", Key::None},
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

TEST(PlayerScreen, ShowsTimeRowLevelsAndOneMeterPerTrackOrPair) {
    SongTimeline::Row row;
    row.position = 3;
    row.pattern = 7;
    row.row = 12;
    row.rows = 64;
    ScreenState state;
    state.fileIndex = 1;
    state.fileCount = 3;
    state.path = "songs/a.dtm";
    state.title = "A\x01song";
    state.timeMs = 30000;
    state.lengthMs = 60000;
    state.paused = true;
    state.row = &row;
    state.positionCount = 10;
    state.left = 1.0;
    state.tracks = {1.0, 0.0, 0.5, 0.0};

    std::vector<std::string> lines = PlayerScreen::render(state, 80);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "[2/3] songs/a.dtm");
    EXPECT_EQ(lines[1], "  A song"); // control characters of the title are blanked
    EXPECT_NE(lines[2].find("0:30 ["), std::string::npos);
    EXPECT_NE(lines[2].find("] 1:00  paused"), std::string::npos);
    EXPECT_NE(lines[3].find("position   3/10  pattern   7  row 12/64"), std::string::npos);
    EXPECT_NE(lines[4].find("L [||||"), std::string::npos);
    EXPECT_EQ(lines[5], "  R [" + std::string(40, ' ') + "]");
    EXPECT_EQ(lines[6], "  notes per track:");
    EXPECT_EQ(lines[7].find("   1 [||||||||]   2 [        ]   3 [||||    ]"), 0u);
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
}

TEST(PlayerScreen, SummaryLineForRunsWithoutATerminal) {
    ScreenState state;
    state.fileIndex = 0;
    state.fileCount = 2;
    state.path = "x.dtm";
    state.lengthMs = 125000;
    EXPECT_EQ(PlayerScreen::summaryLine(state), "[1/2] x.dtm: (untitled) (2:05)");
}

} // namespace
} // namespace ombrel::cli
