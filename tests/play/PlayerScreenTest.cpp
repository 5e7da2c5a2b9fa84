// SPDX-License-Identifier: MIT
// The play display as text: the keys read from a terminal's bytes, the
// pattern view and the compact display at 80x24 and 40x12, narrow and
// short terminals, the redraw of only what changed, and the line of a run
// without a terminal.

#include "cli/play/Keys.h"
#include "cli/play/PlayerScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace ombrel::cli {
namespace {

// The key map, the same as the web player's.
TEST(Keys, TheKeyMap) {
    const std::pair<std::string, Key> cases[] = {
        {" ", Key::Space},        {"\x1b[D", Key::Left},     {"\x1b[C", Key::Right},      {"\x1bOD", Key::Left},
        {"\x1bOC", Key::Right},   {"\x1b[A", Key::VolumeUp}, {"\x1b[B", Key::VolumeDown}, {"\x1bOA", Key::VolumeUp},
        {"+", Key::VolumeUp},     {"=", Key::VolumeUp},      {"-", Key::VolumeDown},      {"n", Key::Next},
        {"p", Key::Previous},     {"m", Key::Mute},          {"h", Key::Help},            {"?", Key::Help},
        {"q", Key::Quit},         {"Q", Key::Quit},          {"\x1b", Key::Quit},         {"\x1b[1;5C", Key::Right},
        {"1", Key::Track1},       {"9", Key::Track9},        {"0", Key::Track10},         {"s", Key::Solo},
        {"[", Key::PreviousPosition}, {"]", Key::NextPosition}, {"<", Key::SeparationDown}, {">", Key::SeparationUp},
        {"v", Key::View},         {"x", Key::Other},         {"\x1b[5~", Key::Other},
    };
    for (const auto& [bytes, key] : cases) {
        KeyReader reader;
        EXPECT_EQ(reader.read(bytes, true), std::vector<Key>{key}) << bytes;
    }
    EXPECT_EQ(trackOfKey(Key::Track1), 1);
    EXPECT_EQ(trackOfKey(Key::Track9), 9);
    EXPECT_EQ(trackOfKey(Key::Track10), 10);
    EXPECT_EQ(trackOfKey(Key::Solo), 0);
}

TEST(Keys, EveryKeyOfBytesThatArriveTogetherCounts) {
    KeyReader reader;
    // A held arrow key, then a paste.
    EXPECT_EQ(reader.read("\x1b[C\x1b[C\x1b[C", false), std::vector<Key>(3, Key::Right));
    EXPECT_EQ(reader.read("+ +n", false), (std::vector<Key>{Key::VolumeUp, Key::Space, Key::VolumeUp, Key::Next}));
    EXPECT_EQ(reader.read("s3]", false), (std::vector<Key>{Key::Solo, Key::Track3, Key::NextPosition}));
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
    // Milliseconds are cut, not rounded: 65999 is 65 whole seconds, so 1:05. Once there are hours,
    // the minutes take two digits.
    EXPECT_EQ(PlayerScreen::formatTime(65999), "1:05");
    EXPECT_EQ(PlayerScreen::formatTime(3723000), "1:02:03");
    EXPECT_EQ(PlayerScreen::formatTime(-5), "0:00");
}

WrittenCell note(int number, int instrument, int volume = 0, int effect = 0, int param = 0) {
    WrittenCell cell;
    cell.note = number;
    cell.instrument = instrument;
    cell.volume = volume;
    cell.effect = effect;
    cell.param = param;
    return cell;
}

// The second of three files, at row 12 of a pattern of 64 rows in 2.04
// cells: a note on track 1 every four rows and on track 3 every eight, an
// effect on track 4; track 2 muted, track 3 soloed.
ScreenState sampleState(int tracks = 8) {
    ScreenState state;
    state.fileIndex = 1;
    state.fileCount = 3;
    state.name = "a.dtm";
    state.title = "A\x01song";
    state.timeMs = 30000;
    state.lengthMs = 60000;
    state.volumePercent = 75;
    state.haveRow = true;
    state.order = 3;
    state.positionCount = 10;
    state.pattern = 7;
    state.row = 12;
    state.rows = 64;
    state.speed = 6;
    state.tempo = 125;
    state.left = 1.0;
    state.right = 0.5;
    state.volumeColumn = true;
    state.cellTracks = tracks;
    state.cells.assign(static_cast<size_t>(64 * tracks), note(0, 0));
    for (int row = 0; row < 64; ++row) {
        if (row % 4 == 0) {
            state.cells[static_cast<size_t>(row * tracks)] = note(49, 1, 0x30);
        }
        if (row % 8 == 0) {
            state.cells[static_cast<size_t>(row * tracks + 2)] = note(37 + row / 8, 12);
        }
    }
    state.cells[static_cast<size_t>(13 * tracks + 3)] = note(0, 0, 0, 0xA, 0x0F);
    state.tracks.assign(static_cast<size_t>(tracks), TrackView{});
    state.tracks[0] = {49, 1, "kick", 1.0, false, false, false};
    state.tracks[1] = {0, 0, "", 0.0, true, false, false};
    state.tracks[2] = {38, 12, "a long pad name", 0.5, false, true, true};
    return state;
}

// The characters of a UTF-8 line: the columns it takes.
int characters(const std::string& line) {
    int count = 0;
    for (const char c : line) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

std::string text(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

// The rows around the one playing, marked, under each track's number (and
// mark), instrument (its name where it fits, else its number) and level
// (dots while unheard): whole cells where the tracks fit, shorter forms
// where they do not, as many tracks as fit beyond that.
TEST(PlayerScreen, ThePatternViewAt80x24And40x12) {
    EXPECT_EQ(text(PlayerScreen::render(sampleState(5), 80, 24)), R"([2/3] a.dtm
  A song
  >  0:30 [#########################-------------------------] 1:00
  position   3/10  pattern   7  row 12/64  speed 6  tempo 125  volume 75%
    1             2M            3S            4             5
    kick                        12
    .............               |||||||
 05 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 06 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 07 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 08 C-4 01 30 ...|... .. .. ...|C#3 12 .. ...|... .. .. ...|... .. .. ...
 09 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 10 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 11 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
>12 C-4 01 30 ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 13 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. A0F|... .. .. ...
 14 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 15 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 16 C-4 01 30 ...|... .. .. ...|D-3 12 .. ...|... .. .. ...|... .. .. ...
 17 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 18 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
 19 ... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...|... .. .. ...
  space pause  left/right seek  up/down volume  v view  h keys  q quit
)");
    EXPECT_EQ(text(PlayerScreen::render(sampleState(8), 40, 12)), R"([2/3] a.dtm
  A song
  >  0:30 [###########-----------] 1:00
  position   3/10  volume 75%
    1   2M  3S  4   5   6   7   8
    01      12
    ...     ||
 11 ...|...|...|...|...|...|...|...
>12 C-4|...|...|...|...|...|...|...
 13 ...|...|...|...|...|...|...|...
  space pause  v view  h keys  q quit
)");
    // 32 tracks: the notes of as many as fit, and a note of the rest.
    const std::vector<std::string> wide = PlayerScreen::render(sampleState(32), 80, 24);
    ASSERT_EQ(wide.size(), 23u);
    EXPECT_EQ(wide[3], "  position   3/10  pattern   7  row 12/64  tracks 1-19 of 32  volume 75%");
    EXPECT_EQ(wide[4], "    1   2M  3S  4   5   6   7   8   9   10  11  12  13  14  15  16  17  18  19");
    EXPECT_EQ(wide[14], ">12 C-4|...|...|...|...|...|...|...|...|...|...|...|...|...|...|...|...|...|...");
}

// The compact display: a meter per track (its level, dots while unheard),
// its note and instrument, in as many columns as the height needs: 32
// tracks in two at 80x24.
TEST(PlayerScreen, TheCompactDisplayAt80x24And40x12) {
    ScreenState state = sampleState(32);
    state.view = ScreenView::Compact;
    EXPECT_EQ(text(PlayerScreen::render(state, 80, 24)), R"([2/3] a.dtm
  A song
  >  0:30 [#########################-------------------------] 1:00
  position   3/10  pattern   7  row 12/64  speed 6  tempo 125  volume 75%
  L [||||||||||||||||||||||||||||||||||||||||]
  R [||||||||||||||||||||                    ]
   1  [........................] C-4 01  17  [                        ] ... ..
   2M [                        ] ... ..  18  [                        ] ... ..
   3S [||||||||||||            ] C#3 12  19  [                        ] ... ..
   4  [                        ] ... ..  20  [                        ] ... ..
   5  [                        ] ... ..  21  [                        ] ... ..
   6  [                        ] ... ..  22  [                        ] ... ..
   7  [                        ] ... ..  23  [                        ] ... ..
   8  [                        ] ... ..  24  [                        ] ... ..
   9  [                        ] ... ..  25  [                        ] ... ..
  10  [                        ] ... ..  26  [                        ] ... ..
  11  [                        ] ... ..  27  [                        ] ... ..
  12  [                        ] ... ..  28  [                        ] ... ..
  13  [                        ] ... ..  29  [                        ] ... ..
  14  [                        ] ... ..  30  [                        ] ... ..
  15  [                        ] ... ..  31  [                        ] ... ..
  16  [                        ] ... ..  32  [                        ] ... ..
  space pause  left/right seek  up/down volume  v view  h keys  q quit
)");
    state = sampleState(8);
    state.view = ScreenView::Compact;
    EXPECT_EQ(text(PlayerScreen::render(state, 40, 12)), R"([2/3] a.dtm
  A song
  >  0:30 [###########-----------] 1:00
  position   3/10  volume 75%
  L [|||||||||||||||||||||||||||||||||]
  R [|||||||||||||||||                ]
   1  [....] C-4 01   5  [    ] ... ..
   2M [    ] ... ..   6  [    ] ... ..
   3S [||  ] C#3 12   7  [    ] ... ..
   4  [    ] ... ..   8  [    ] ... ..
  space pause  v view  h keys  q quit
)");
    // One column where the tracks fit in it.
    const std::vector<std::string> single = PlayerScreen::render(state, 80, 24);
    EXPECT_EQ(single[8], "   3S [||||||||||||||||||||                    ] C#3 12");
    EXPECT_EQ(single.size(), 15u);
}

TEST(PlayerScreen, FitsShortTerminalsAndShowsEveryKey) {
    for (const ScreenView view : {ScreenView::Pattern, ScreenView::Compact}) {
        SCOPED_TRACE(view == ScreenView::Pattern ? "pattern view" : "compact display");
        ScreenState state = sampleState(32);
        state.view = view;
        const size_t tall = PlayerScreen::render(state, 80, 100).size();
        for (int rows : {1, 2, 4, 6, 8, 12, 24}) {
            SCOPED_TRACE(rows);
            const std::vector<std::string> lines = PlayerScreen::render(state, 80, rows);
            EXPECT_LE(lines.size(), static_cast<size_t>(std::max(rows - 1, 1)));
            EXPECT_EQ(lines[0], "[2/3] a.dtm");
        }
        // The time line and the keys stay while the rest gives way.
        const std::vector<std::string> short8 = PlayerScreen::render(state, 80, 8);
        EXPECT_EQ(short8.size(), 7u);
        EXPECT_NE(text(short8).find("0:30"), std::string::npos);
        EXPECT_NE(short8.back().find("q quit"), std::string::npos);
        EXPECT_LT(short8.size(), tall);

        // Muted: the volume's place says so; a separation other than 100.
        state.muted = true;
        state.separation = 40;
        EXPECT_NE(PlayerScreen::render(state, 100, 100)[3].find("  muted  stereo 40%"), std::string::npos);
        state.muted = false;

        state.showKeys = true;
        const std::string all = text(PlayerScreen::render(state, 80, 100));
        for (const char* word : {"pause / resume", "seek 5 s", "next / previous", "volume up / down", "mute / unmute",
                                 "1-9 0", "mute track 1-10", "solo a track", "previous / next position",
                                 "stereo separation", "pattern view / compact", "hide these keys", "q Esc", "quit"}) {
            EXPECT_NE(all.find(word), std::string::npos) << word;
        }
        // After an s, the keys line says what the next key does.
        state.showKeys = false;
        state.soloPending = true;
        EXPECT_NE(PlayerScreen::render(state, 80, 24).back().find("solo: the track's digit"), std::string::npos);
    }
}

// Every field of every line is whole at every width: a narrow terminal
// drops the fields it has no room for, the least needed first.
TEST(PlayerScreen, NarrowTerminalsDropWholeFieldsNeverCutANumberOrAWord) {
    ScreenState state = sampleState(8);
    state.paused = true;
    state.name = "a-long-file-name.dtm";
    state.title = "The song of the \xC3\xA9t\xC3\xA9 night";
    state.timeMs = 754000;
    state.lengthMs = 3723000;
    state.repeat = 3;
    state.view = ScreenView::Compact;
    // The words and numbers the full display shows, each whole.
    std::vector<std::string> tokens;
    auto tokensOf = [](const std::string& line) {
        std::vector<std::string> out;
        for (size_t from = 0; from < line.size();) {
            const size_t start = line.find_first_not_of(' ', from);
            if (start == std::string::npos) {
                break;
            }
            const size_t end = std::min(line.find(' ', start), line.size());
            out.push_back(line.substr(start, end - start));
            from = end;
        }
        return out;
    };
    for (const std::string& line : PlayerScreen::render(state, 200, 100)) {
        for (const std::string& token : tokensOf(line)) {
            tokens.push_back(token);
        }
    }
    auto whole = [&](const std::string& line) {
        for (const std::string& token : tokensOf(line)) {
            const bool drawn = token.front() == '[' || token.find_first_of("|#.") != std::string::npos ||
                               token == "R" || token == "L" || token.back() == ']';
            const bool cutTitle = token.size() > 3 && token.substr(token.size() - 3) == "...";
            if (!drawn && !cutTitle && std::find(tokens.begin(), tokens.end(), token) == tokens.end()) {
                return false;
            }
        }
        return true;
    };
    for (int columns = 1; columns <= 90; ++columns) {
        SCOPED_TRACE(columns);
        for (const std::string& line : PlayerScreen::render(state, columns, 100)) {
            EXPECT_LT(characters(line), std::max(columns, 2)) << line;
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
    // The pattern view's lines too are never wider than the terminal.
    state.view = ScreenView::Pattern;
    for (int columns = 1; columns <= 90; ++columns) {
        for (const std::string& line : PlayerScreen::render(state, columns, 24)) {
            EXPECT_LT(characters(line), std::max(columns, 2)) << columns << ": " << line;
        }
    }
}

// What goes to the terminal: the whole drawing once, then only the lines
// that changed, the cursor moved over the others.
TEST(PlayerScreen, RedrawsOnlyWhatChanged) {
    auto drawn = [](PlayerScreen& screen, const std::vector<std::string>& lines) {
        testing::internal::CaptureStdout();
        screen.draw(lines);
        return testing::internal::GetCapturedStdout();
    };
    PlayerScreen screen;
    EXPECT_EQ(drawn(screen, {"one", "two", "three"}), "\rone\x1b[K\n\rtwo\x1b[K\n\rthree\x1b[K\n");
    EXPECT_EQ(drawn(screen, {"one", "two", "three"}), "");
    EXPECT_EQ(drawn(screen, {"one", "2", "three"}), "\r\x1b[2A\r2\x1b[K\n\n");
    EXPECT_EQ(drawn(screen, {"one", "2", "3"}), "\r\x1b[1A\r3\x1b[K\n");
    // Fewer lines: what is left below is erased; more: drawn below.
    EXPECT_EQ(drawn(screen, {"one"}), "\r\x1b[2A\x1b[J");
    EXPECT_EQ(drawn(screen, {"one", "two"}), "\rtwo\x1b[K\n");
    testing::internal::CaptureStdout();
    screen.clear();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\x1b[2A\x1b[J");
    // After a resize or a resume, everything again.
    testing::internal::CaptureStdout();
    screen.drawWhole({"one", "two"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[H\x1b[2J\rone\x1b[K\n\rtwo\x1b[K\n");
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
