// SPDX-License-Identifier: MIT
// The record's values and its small entry points.

#include "HostHarness.h"

#include "host/PluginExport.h"
#include "host/PluginState.h"
#include "support/DtmBuilder.h"

#include <cstring>
#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

TEST(Record, IsTheSameRecordWithThePluginsValues) {
    In_Module* record = winampGetInModule2();
    ASSERT_NE(record, nullptr);
    // The host keeps this pointer and fills in or calls through the record, so a second call must
    // return the same object, not a fresh copy.
    EXPECT_EQ(winampGetInModule2(), record);
    EXPECT_EQ(record->version, 0x100);
    EXPECT_STREQ(record->description, "Ombrel v1.0(x86)");
    const char extensions[] = "DTM\0DTM Audio File (*.DTM)\0";
    // The list has NULs inside it, so a string comparison would stop after the first "DTM".
    // Comparing sizeof bytes also covers the final NUL that the compiler adds to the literal,
    // which ends the list.
    EXPECT_EQ(std::memcmp(record->FileExtensions, extensions, sizeof(extensions)), 0);
    EXPECT_EQ(sizeof(extensions), 28u); // "DTM", NUL, the description, NUL, NUL
    EXPECT_EQ(record->is_seekable, 1);
    EXPECT_EQ(record->UsesOutputPlug, 1);
    // The entries have different signatures; casting them to one pointer type lets a single loop
    // check that none was left null.
    for (void* entry : {(void*)record->Config, (void*)record->About, (void*)record->Init,
                        (void*)record->Quit, (void*)record->GetFileInfo, (void*)record->InfoBox,
                        (void*)record->IsOurFile, (void*)record->Play, (void*)record->Pause,
                        (void*)record->UnPause, (void*)record->IsPaused, (void*)record->Stop,
                        (void*)record->GetLength, (void*)record->GetOutputTime,
                        (void*)record->SetOutputTime, (void*)record->SetVolume,
                        (void*)record->SetPan, (void*)record->EQSet}) {
        EXPECT_NE(entry, nullptr);
    }
}

TEST(EntryPoints, ConfigAndAboutShowTheirBoxesOwnedByTheGivenWindow) {
    HostHarness h;
    // A copy of the window has an address of its own, so the owner checks below show that the
    // pointer passed in is used and not the harness's own window.
    platform::PortableWindow other = *h.window();
    h.record().Config(&other);
    h.record().About(&other);
    std::vector<HostHarness::Box> boxes = h.messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Ombrel");
    EXPECT_EQ(boxes[0].caption, "Configuration");
    EXPECT_EQ(boxes[0].owner, &other);
    EXPECT_EQ(boxes[1].text, "Ombrel v1.0(x86)");
    EXPECT_EQ(boxes[1].caption, "About");
    EXPECT_EQ(boxes[1].owner, &other);
    // Without an owner window the box goes nowhere.
    h.record().Config(nullptr);
    EXPECT_EQ(h.messageBoxes().size(), 2u);
}

TEST(EntryPoints, IsOurFileIsAlwaysNo) {
    HostHarness h;
    for (const char* name : {"song.dtm", "SONG.DTM", "song.mod", ""}) {
        // The answer is 0 even for names with the plugin's own extension, so claiming files is
        // left to the FileExtensions list.
        EXPECT_EQ(h.record().IsOurFile(name), 0) << name;
    }
}

TEST(EntryPoints, PauseVolumeAndPanGoToTheOutput) {
    HostHarness h;
    EXPECT_EQ(h.record().IsPaused(), 0);
    h.record().Pause();
    EXPECT_EQ(h.record().IsPaused(), 1);
    h.record().UnPause();
    EXPECT_EQ(h.record().IsPaused(), 0);
    h.record().SetVolume(200);
    h.record().SetPan(-127);
    char eq[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The equalizer call must leave no trace at the output: only the two pause changes, the volume
    // and the pan make up the four events.
    h.record().EQSet(1, eq, 33);
    std::vector<HostEvent> events = h.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].name, "OutPause");
    EXPECT_EQ(events[0].args[0], 1);
    EXPECT_EQ(events[1].name, "OutPause");
    EXPECT_EQ(events[1].args[0], 0);
    EXPECT_EQ(events[2].name, "OutSetVolume");
    EXPECT_EQ(events[2].args[0], 200);
    EXPECT_EQ(events[3].name, "OutSetPan");
    EXPECT_EQ(events[3].args[0], -127);

    // Play clears the pause flag.
    h.record().Pause();
    h.canWrite = 0;
    std::string path = writeTempFile("song.dtm", shortSong());
    ASSERT_EQ(h.record().Play(path.c_str()), 0);
    EXPECT_EQ(h.record().IsPaused(), 0);
    h.record().Stop();
}

std::vector<uint8_t> describedSong(bool panoramic) {
    DtmBuilder b;
    b.setName("described").setTracks(4).setPanoramic(panoramic);
    for (int i = 0; i < 10; ++i) {
        b.addPattern(4);
    }
    // Twelve positions over ten patterns, two of them used twice, keep the two counts in the
    // InfoBox text different, so mixing them up cannot go unnoticed.
    b.setOrder({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1});
    return b.build();
}

TEST(EntryPoints, InfoBoxDescribesTheCurrentModule) {
    HostHarness h;
    struct Case {
        bool play;
        bool panoramic;
        const char* text;
    };
    // The case without a file has to come first: the harness is shared by the cases, and a module
    // stays current after Stop, so "No file." could not be seen after a Play. The "Mono" line
    // reads True for the panoramic song.
    for (Case c : {Case{false, false, "No file."},
                   Case{true, true, "Tracks: 4\nPositions: 12\nPatterns: 10\nMono: True"},
                   Case{true, false, "Tracks: 4\nPositions: 12\nPatterns: 10\nMono: False"}}) {
        SCOPED_TRACE(c.text);
        // Drops the boxes of the earlier cases, so that exactly one is expected each time.
        h.clear();
        h.canWrite = 0;
        if (c.play) {
            std::string path = writeTempFile(c.panoramic ? "pan.dtm" : "plain.dtm",
                                             describedSong(c.panoramic));
            ASSERT_EQ(h.record().Play(path.c_str()), 0);
        }
        platform::PortableWindow owner = *h.window();
        // The file name is not looked at.
        EXPECT_EQ(h.record().InfoBox("/nonexistent/other.dtm", &owner), 0);
        std::vector<HostHarness::Box> boxes = h.messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "DTM Info");
        EXPECT_EQ(boxes[0].owner, &owner);
        if (c.play) {
            h.record().Stop();
        }
    }
}

TEST(EntryPoints, GetFileInfo) {
    HostHarness h;
    h.canWrite = 0;
    std::string playing = writeTempFile("playing.dtm", shortSong(16, "Playing song"));
    std::string other = writeTempFile("other.dtm", shortSong(8, "Other song"));
    auto ask = [&](const char* name) {
        char title[256];
        // The title is filled with 'x' and the length preset to 7, values the entry point would
        // not produce here, so a result left untouched can be told from one that was written.
        std::memset(title, 'x', sizeof(title));
        title[255] = '\0';
        int length = 7;
        h.record().GetFileInfo(name, title, &length);
        return std::make_pair(std::string(title), length);
    };
    const std::string untouched(255, 'x');

    // Nothing played yet: the current song has length 0 and no title.
    EXPECT_EQ(ask(nullptr), std::make_pair(untouched, 0));
    EXPECT_EQ(ask(""), std::make_pair(untouched, 0));
    // A file asked for by name gives its title but a length of -1000; one that cannot be opened
    // gives the same length and leaves the title buffer as it was.
    EXPECT_EQ(ask(other.c_str()), std::make_pair(std::string("Other song"), -1000));
    EXPECT_EQ(ask("/nonexistent/song.dtm"), std::make_pair(untouched, -1000));

    ASSERT_EQ(h.record().Play(playing.c_str()), 0);
    // Null and the empty name both mean the current song, whose length is known: 16 rows of 120 ms
    // are 1920 ms.
    EXPECT_EQ(ask(nullptr), std::make_pair(std::string("Playing song"), 1920));
    EXPECT_EQ(ask(""), std::make_pair(std::string("Playing song"), 1920));
    // The playing file is opened again as a file of its own.
    EXPECT_EQ(ask(playing.c_str()), std::make_pair(std::string("Playing song"), -1000));
    EXPECT_EQ(ask(other.c_str()), std::make_pair(std::string("Other song"), -1000));
    EXPECT_EQ(ask("/nonexistent/song.dtm"), std::make_pair(untouched, -1000));

    // Either output may be absent.
    int length = 0;
    // The length is still that of the playing song, so the questions about other files above did
    // not replace the current module.
    h.record().GetFileInfo(nullptr, nullptr, &length);
    EXPECT_EQ(length, 1920);
    char title[256] = {};
    h.record().GetFileInfo(other.c_str(), title, nullptr);
    EXPECT_STREQ(title, "Other song");
    // With both outputs null there is nothing to fill in, and the call must simply return.
    h.record().GetFileInfo(nullptr, nullptr, nullptr);
    h.record().Stop();

    // The module survives Stop.
    EXPECT_EQ(ask(nullptr), std::make_pair(std::string("Playing song"), 1920));
}

TEST(EntryPoints, ALongTitleFillsTheBufferWithItsTerminator) {
    HostHarness h;
    // 255 characters are the longest title that fits a 256-byte buffer together with its
    // terminator.
    std::string name(255, 'n');
    DtmBuilder b;
    b.setName(name).setTracks(4);
    b.addPattern(4);
    std::string path = writeTempFile("long-title.dtm", b.build());
    // One byte larger than the buffer the host provides; the extra byte at index 256 keeps its 'x'
    // only if the copy stops in time.
    char title[257];
    std::memset(title, 'x', sizeof(title));
    h.record().GetFileInfo(path.c_str(), title, nullptr);
    EXPECT_EQ(std::string(title), name);
    EXPECT_EQ(title[256], 'x'); // nothing written past the host's 256 bytes
}

} // namespace
} // namespace ombrel::test
