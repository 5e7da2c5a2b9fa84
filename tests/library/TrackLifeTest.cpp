// SPDX-License-Identifier: MIT
// The tracks' life through the C API, block by block on built modules whose
// rows are known: a note of a known instrument at a known row, a track that
// stays silent, a tremolo; their levels where measured, 0 where nothing
// sounds; the song's speed and tempo.

#include "ombrel/ombrel.h"
#include "support/DtmBuilder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using ombrel::test::DtmBuilder;
using ombrel::test::InstrumentSpec;

constexpr int kBlock = 576;

// A square wave of amplitude 80 (20480 at 16 bits), looping.
InstrumentSpec square(int volume) {
    std::vector<int8_t> wave(64);
    for (size_t i = 0; i < wave.size(); ++i) {
        wave[i] = i < 32 ? 80 : -80;
    }
    InstrumentSpec spec = InstrumentSpec::from8(wave);
    spec.volume = volume;
    spec.loopLength = 64;
    return spec;
}

// Four tracks of 8 rows at speed 6: track 0 strikes C-4 of instrument 2
// (volume 48) at row 2; track 1 stays silent; track 2 holds instrument 1
// (volume 32) from row 0 under a tremolo (speed 4, depth 8: a swing of up
// to 32 either way) on rows 0..3;
// track 3 sets speed 3 and tempo 140 at row 4.
std::vector<uint8_t> knownRows() {
    DtmBuilder b;
    b.setTracks(4);
    b.addInstrument(square(32));
    b.addInstrument(square(48));
    b.addPattern(8);
    b.setCell(0, 2, 0, {.period = 428, .instrument = 2});
    b.setCell(0, 0, 2, {.period = 320, .instrument = 1, .effect = 7, .param = 0x48});
    for (int row = 1; row < 4; ++row) {
        b.setCell(0, row, 2, {.effect = 7, .param = 0x48});
    }
    b.setCell(0, 4, 3, {.effect = 0xF, .param = 3});
    b.setCell(0, 5, 3, {.effect = 0xF, .param = 140});
    return b.build();
}

struct Block {
    ombrel_position position;
    ombrel_track tracks[4];
    int speed = 0;
    int tempo = 0;
};

// The song in blocks of 576 frames, what plays after each.
std::vector<Block> blocksOf(const std::vector<uint8_t>& image, bool levels) {
    ombrel_song* song = nullptr;
    EXPECT_EQ(ombrel_open_memory(image.data(), image.size(), nullptr, &song, nullptr, 0), OMBREL_OK);
    if (song == nullptr) {
        return {};
    }
    EXPECT_EQ(ombrel_set_int(song, OMBREL_KEY_LEVELS, levels ? 1 : 0), OMBREL_OK);
    std::vector<Block> blocks;
    std::vector<int16_t> pcm(2 * kBlock);
    size_t got = 0;
    while (ombrel_render_s16(song, pcm.data(), kBlock, &got) == OMBREL_OK) {
        Block b;
        EXPECT_EQ(ombrel_get_position(song, &b.position), OMBREL_OK);
        EXPECT_EQ(ombrel_get_tracks(song, 0, 4, b.tracks), OMBREL_OK);
        EXPECT_EQ(ombrel_get_timing(song, &b.speed, &b.tempo), OMBREL_OK);
        blocks.push_back(b);
    }
    ombrel_close(song);
    return blocks;
}

TEST(TrackLife, ANoteOfAKnownInstrumentAtAKnownRow) {
    const std::vector<Block> blocks = blocksOf(knownRows(), true);
    ASSERT_GT(blocks.size(), 40u);
    int firstOfRow2 = -1;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        const ombrel_track& t = b.tracks[0];
        SCOPED_TRACE("block " + std::to_string(i) + ", row " + std::to_string(b.position.row));
        EXPECT_EQ(t.pan, 76); // the default pan of track 0
        if (b.position.row < 2) {
            EXPECT_EQ(t.sounding, 0);
            EXPECT_EQ(t.note, 0);
            EXPECT_EQ(t.period, 0);
            EXPECT_EQ(t.instrument, 0);
            EXPECT_EQ(t.level_left, 0.0f);
            EXPECT_EQ(t.level_right, 0.0f);
            continue;
        }
        if (firstOfRow2 < 0) {
            firstOfRow2 = static_cast<int>(i);
        }
        EXPECT_EQ(t.sounding, 1);
        EXPECT_EQ(t.note, 49); // C-4
        EXPECT_EQ(t.period, 428);
        EXPECT_EQ(t.instrument, 2);
        EXPECT_EQ(t.volume, 48);
        EXPECT_GT(t.level_left, 0.0f);
        if (static_cast<int>(i) > firstOfRow2) {
            // Whole blocks of the square at volume 48: 20480 * 48 / 64 =
            // 15360 to the left; through the right's gain of 76 / 256, 4560.
            EXPECT_EQ(t.level_left, 15360.0f / 32768.0f);
            EXPECT_EQ(t.level_right, 4560.0f / 32768.0f);
        }
    }
    EXPECT_GT(firstOfRow2, 0);
}

TEST(TrackLife, ASilentTrackSoundsNothingAndMeasuresZero) {
    for (const Block& b : blocksOf(knownRows(), true)) {
        const ombrel_track& t = b.tracks[1];
        EXPECT_EQ(t.sounding, 0);
        EXPECT_EQ(t.note, 0);
        EXPECT_EQ(t.instrument, 0);
        EXPECT_EQ(t.level_left, 0.0f);
        EXPECT_EQ(t.level_right, 0.0f);
        EXPECT_EQ(t.pan, 436); // the default pan of track 1
        EXPECT_EQ(t.heard, 1);
        EXPECT_EQ(t.muted, 0);
    }
}

TEST(TrackLife, ATremoloSwingsTheVolumeHeard) {
    std::set<int> volumes;
    float lowest = 1.0f;
    float highest = 0.0f;
    for (const Block& b : blocksOf(knownRows(), true)) {
        const ombrel_track& t = b.tracks[2];
        if (b.position.row > 3 || b.position.frames <= kBlock) {
            continue;
        }
        EXPECT_EQ(t.effect, 7);
        EXPECT_EQ(t.param, 0x48);
        // Silent at most where the swing takes the volume to 0 (the ramp
        // to it past); the note plays on.
        if (t.volume > 0) {
            EXPECT_EQ(t.sounding, 1);
        }
        EXPECT_EQ(t.instrument, 1);
        EXPECT_EQ(t.period, 320);
        EXPECT_EQ(t.note, 54); // F-4
        volumes.insert(t.volume);
        lowest = std::min(lowest, t.level_right);
        highest = std::max(highest, t.level_right);
    }
    // Around the instrument's 32, both ways, and the level with it.
    ASSERT_GT(volumes.size(), 3u);
    EXPECT_LT(*volumes.begin(), 32);
    EXPECT_GT(*volumes.rbegin(), 32);
    EXPECT_LT(lowest, highest);
}

TEST(TrackLife, LevelsAreZeroUnlessMeasured) {
    for (const Block& b : blocksOf(knownRows(), false)) {
        for (const ombrel_track& t : b.tracks) {
            EXPECT_EQ(t.level_left, 0.0f);
            EXPECT_EQ(t.level_right, 0.0f);
        }
    }
}

TEST(TrackLife, SpeedAndTempoFollowTheRows) {
    for (const Block& b : blocksOf(knownRows(), false)) {
        SCOPED_TRACE("row " + std::to_string(b.position.row));
        EXPECT_EQ(b.speed, b.position.row < 4 ? 6 : 3);
        EXPECT_EQ(b.tempo, b.position.row < 5 ? 125 : 140);
    }
}

} // namespace

namespace {

// The block in which the song ends tells the row it ends in, not the row
// that finds the end (the song's first again, or the row it comes back to).
TEST(TrackLife, TheLastBlockTellsTheRowItPlays) {
    DtmBuilder comesBack;
    comesBack.setTracks(4).addInstrument(square(40));
    comesBack.addPattern(8);
    comesBack.addPattern(8);
    comesBack.setCell(0, 0, 0, {.period = 428, .instrument = 1});
    comesBack.setCell(1, 7, 1, {.effect = 0xB, .param = 0});
    struct Case {
        std::vector<uint8_t> image;
        int order;
        int row;
    };
    const Case cases[] = {{knownRows(), 0, 7}, {comesBack.build(), 1, 7}};
    for (const Case& c : cases) {
        const std::vector<Block> blocks = blocksOf(c.image, false);
        ASSERT_GT(blocks.size(), 2u);
        EXPECT_EQ(blocks.back().position.order, c.order);
        EXPECT_EQ(blocks.back().position.row, c.row);
        EXPECT_EQ(blocks.back().tracks[0].sounding, 1);
    }
}

} // namespace
