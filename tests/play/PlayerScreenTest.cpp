// SPDX-License-Identifier: MIT
#include "cli/play/PlayerScreen.h"
#include "cli/play/Keys.h"

#include <gtest/gtest.h>

namespace ombrel::cli {
namespace {

// The key map, the same as the web player's.
TEST(Keys, TheKeyMap) {
    const std::pair<std::string, Key> cases[] = {
        {" ", Key::Space},        {"\x1b[D", Key::Left},    {"\x1b[C", Key::Right},    {"\x1bOD", Key::Left},
        {"\x1bOC", Key::Right},   {"\x1b[A", Key::VolumeUp}, {"\x1b[B", Key::VolumeDown}, {"\x1bOA", Key::VolumeUp},
        {"+", Key::VolumeUp},     {"=", Key::VolumeUp},     {"-", Key::VolumeDown},    {"n", Key::Next},
        {"p", Key::Previous},     {"m", Key::Mute},         {"h", Key::Help},          {"?", Key::Help},
        {"q", Key::Quit},         {"Q", Key::Quit},         {"\x1b", Key::Quit},       {"\x1b[1;5C", Key::Right},
        // Kept for the listener's controls of the tracks: nothing yet.
        {"9", Key::Other},        {"0", Key::Other},        {"s", Key::Other},         {"[", Key::Other},
        {"]", Key::Other},        {"<", Key::Other},        {">", Key::Other},         {"\x1b[5~", Key::Other},
    };
    for (const auto& [bytes, key] : cases) {
        KeyReader reader;
        EXPECT_EQ(reader.read(bytes, true), std::vector<Key>{key}) << bytes;
    }
}

TEST(Keys, EveryKeyOfBytesThatArriveTogetherCounts) {
    KeyReader reader;
    // A held arrow key, then a paste.
    EXPECT_EQ(reader.read("\x1b[C\x1b[C\x1b[C", false), std::vector<Key>(3, Key::Right));
    EXPECT_EQ(reader.read("+ +n", false), (std::vector<Key>{Key::VolumeUp, Key::Space, Key::VolumeUp, Key::Next}));
    // A sequence split between two reads waits for its end.
    EXPECT_TRUE(reader.read("\x1b[D\x1b", false) == std::vector<Key>{Key::Left});
    EXPECT_TRUE(reader.waiting());
    EXPECT_TRUE(reader.read("[", false).empty());
    EXPECT_EQ(reader.read("D", false), std::vector<Key>{Key::Left});
    EXPECT_FALSE(reader.waiting());
    // An Esc that nothing follows is Esc; Esc then a key is both.
    EXPECT_TRUE(reader.read("\x1b", false).empty());
    EXPECT_EQ(reader.read("", true), std::vector<Key>{Key::Quit});
    EXPECT_EQ(reader.read("\x1bm", true), (std::vector<Key>{Key::Quit, Key::Mute}));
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
    EXPECT_NE(lines.back().find("up/down volume"), std::string::npos);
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

    // Muted: the volume's place says so.
    state.muted = true;
    EXPECT_NE(PlayerScreen::render(state, 80, 100)[3].find("  muted"), std::string::npos);
    state.muted = false;

    state.showKeys = true;
    const std::vector<std::string> keys = PlayerScreen::render(state, 80, 100);
    std::string all;
    for (const std::string& line : keys) {
        all += line + "\n";
    }
    for (const char* word : {"pause / resume", "seek 5 s", "next / previous", "volume up / down", "mute / unmute",
                             "hide these keys", "q Esc", "quit"}) {
        EXPECT_NE(all.find(word), std::string::npos) << word;
    }
}

// Every field of every line is whole at every width: a narrow terminal
// drops the fields it has no room for, the least needed first.
TEST(PlayerScreen, NarrowTerminalsDropWholeFieldsNeverCutANumberOrAWord) {
    ScreenState state = sampleState();
    state.name = "a-long-file-name.dtm";
    state.title = "The song of the \xC3\xA9t\xC3\xA9 night";
    state.timeMs = 754000;
    state.lengthMs = 3723000;
    state.repeat = 3;
    state.tracks.assign(8, 0.5);
    const std::vector<std::string> wide = PlayerScreen::render(state, 200, 100);
    // The words and numbers the full display shows, each whole.
    std::vector<std::string> tokens;
    for (const std::string& line : wide) {
        for (size_t from = 0; from < line.size();) {
            const size_t start = line.find_first_not_of(' ', from);
            if (start == std::string::npos) {
                break;
            }
            const size_t end = std::min(line.find(' ', start), line.size());
            tokens.push_back(line.substr(start, end - start));
            from = end;
        }
    }
    auto whole = [&](const std::string& line) {
        for (size_t from = 0; from < line.size();) {
            const size_t start = line.find_first_not_of(' ', from);
            if (start == std::string::npos) {
                return true;
            }
            const size_t end = std::min(line.find(' ', start), line.size());
            const std::string token = line.substr(start, end - start);
            const bool bar = token.front() == '[' || token.find('|') != std::string::npos || token == "R" || token == "L";
            if (!bar && token != "..." && std::find(tokens.begin(), tokens.end(), token) == tokens.end() &&
                token.substr(0, token.size() - 3) + "..." != token) {
                return false;
            }
            from = end;
        }
        return true;
    };
    for (int columns = 1; columns <= 90; ++columns) {
        SCOPED_TRACE(columns);
        for (const std::string& line : PlayerScreen::render(state, columns, 100)) {
            int characters = 0;
            for (const char c : line) {
                characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
            }
            EXPECT_LT(characters, std::max(columns, 2)) << line;
            EXPECT_TRUE(whole(line)) << line;
        }
    }
    // The bar goes before the times, the pattern, row and repeat before the
    // position and the volume; a title keeps its first words.
    std::vector<std::string> narrow = PlayerScreen::render(state, 30, 100);
    EXPECT_EQ(narrow[0], "[2/3] a-long-file-name.dtm");
    EXPECT_EQ(narrow[1], "  The song of the \xC3\xA9t\xC3\xA9 night");
    EXPECT_EQ(narrow[2], "  || 12:34 1:02:03  paused");
    EXPECT_EQ(narrow[3], "  position   3/10  volume 75%");
    narrow = PlayerScreen::render(state, 24, 100);
    EXPECT_EQ(narrow[0], "[2/3]");
    EXPECT_EQ(narrow[1], "  The song of the...");
    EXPECT_EQ(narrow[2], "  || 12:34 1:02:03");
    EXPECT_EQ(narrow[3], "  volume 75%");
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
