// SPDX-License-Identifier: MIT
// The reports of the blocks handed to the output, picked by the song time
// heard: the display follows what is heard, not what was rendered last.

#include "PlayFixtures.h"
#include "cli/play/BlockReports.h"

#include <gtest/gtest.h>

namespace ombrel::cli {
namespace {

TEST(BlockReports, TheReportHeardIsThatOfTheBlockPlayingThen) {
    test::ScratchFolder folder;
    const std::string path = folder.write("song.dtm", test::shortSong(8)); // rows of 120 ms
    Session session{Session::Settings{}};
    std::string reason;
    ASSERT_EQ(session.openFile(path.c_str(), reason), OpenStatus::Ok) << reason;
    session.setLevelsMeasured(true);
    BlockReports reports;
    EXPECT_EQ(reports.at(0.0), nullptr);
    int16_t block[2 * 576];
    std::vector<double> starts;
    while (!session.ended()) {
        const double at = session.position().timeMs;
        ASSERT_GT(session.render(block, 576), 0u);
        reports.add(at, session);
        starts.push_back(at);
    }
    ASSERT_GT(starts.size(), 10u);
    // Each block's report from its first frame to the next block's.
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        const BlockReports::Report* first = reports.at(starts[i]);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->startMs, starts[i]);
        const double last = i + 1 < starts.size() ? starts[i + 1] - 0.01 : starts[i] + 1000.0;
        EXPECT_EQ(reports.at(last), first);
    }
    // What they hold: the row of the block's end, a track that sounds and
    // one that is silent.
    const BlockReports::Report* half = reports.at(500.0);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->position.row, static_cast<int>(half->position.timeMs - 13.06) / 120);
    EXPECT_EQ(half->timing.speed, 6);
    EXPECT_EQ(half->timing.tempo, 125);
    EXPECT_GT(half->tracks[0].levelLeft, 0.0f);
    EXPECT_EQ(half->tracks[0].instrument, 1);
    EXPECT_EQ(half->tracks[3].levelLeft, 0.0f);
    // Just before the first block (a clock restarted in whole ms): the
    // first; well before it, none.
    reports.clear();
    session.seek(250.5);
    reports.add(250.5, session);
    EXPECT_NE(reports.at(250.0), nullptr);
    EXPECT_EQ(reports.at(249.0), nullptr);
}

} // namespace
} // namespace ombrel::cli
