// SPDX-License-Identifier: MIT
// The listener's controls through the C API against a model of the mix:
// the literal loop (every voice rendered frame by frame, those of unheard
// tracks dropped from the sums, the separation and gain by their formulas)
// on an engine of its own. Mute, solo and stems from the start, after seeks
// and jumps and changed mid-song at a block boundary; separation 0 on the
// real songs; the defaults' bytes; jumps and the time a position is first
// reached.

#include "library/CApiSong.h"
#include "ombrel/ombrel.h"
#include "reference/ReferenceMixer.h"

#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"
#include "session/EngineTiming.h"
#include "session/SeekIndex.h"
#include "support/DtmBuilder.h"
#include "support/ModCorpus.h"
#include "support/ModToDtm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using ombrel::DigitalTrackerModule;
using ombrel::kBlockFrames;
using ombrel::Mixer;
using ombrel::test::DtmBuilder;
using ombrel::test::InstrumentSpec;

// At speed 6 and tempo 125 a row is 6 ticks of 882 frames at 44100 Hz.
constexpr double kRowMs = 6 * 882 * 1000.0 / 44100;
constexpr int kTracks = 6;

// Six tracks of notes and effects over four positions of 32 rows: position
// 0 breaks into row 10 of position 1, whose last row jumps to position 3:
// position 2 is never played, nor rows 0..9 of position 1.
std::vector<uint8_t> sixTrackSong() {
    DtmBuilder b;
    b.setTracks(kTracks);
    for (int shape = 0; shape < 3; ++shape) {
        std::vector<int8_t> wave(256);
        for (size_t i = 0; i < wave.size(); ++i) {
            wave[i] = static_cast<int8_t>(static_cast<int>((i * (7 + 22 * shape)) % 241) - 120);
        }
        InstrumentSpec spec = InstrumentSpec::from8(wave);
        spec.loopLength = static_cast<int>(wave.size());
        spec.volume = 40 + 8 * shape;
        b.addInstrument(spec);
    }
    const int effects[kTracks][2] = {{0x4, 0x46}, {0xA, 0x02}, {0x7, 0x38}, {0x0, 0x37}, {0xA, 0x20}, {0x8, 0xC0}};
    for (int p = 0; p < 4; ++p) {
        b.addPattern(32);
        for (int row = 0; row < 32; ++row) {
            for (int t = 0; t < kTracks; ++t) {
                if ((row + 2 * t) % 8 == 0) {
                    b.setCell(p, row, t, {.period = 214 + 40 * t + 16 * p, .instrument = 1 + (t + p) % 3});
                } else if (row % 3 == t % 3) {
                    b.setCell(p, row, t, {.effect = effects[t][0], .param = effects[t][1]});
                }
            }
        }
    }
    b.setCell(0, 31, 5, {.effect = 0xD, .param = 0x10});
    b.setCell(1, 31, 5, {.effect = 0xB, .param = 3});
    return b.build();
}

using Song = ombrel::test::CApiSong;

// What the controls say of each track, as the listener sets them.
struct Controls {
    std::set<int> muted = {};
    std::set<int> soloed = {};
    int separation = 100;
    int gainSteps = 0;

    bool heard(int track) const { return soloed.empty() ? muted.count(track) == 0 : soloed.count(track) != 0; }
    void applyTo(const Song& song) const {
        for (int t = 0; t < kTracks; ++t) {
            ASSERT_EQ(ombrel_mute_track(song.handle, t, muted.count(t) != 0 ? 1 : 0), OMBREL_OK);
            ASSERT_EQ(ombrel_solo_track(song.handle, t, soloed.count(t) != 0 ? 1 : 0), OMBREL_OK);
        }
        ASSERT_EQ(ombrel_set_int(song.handle, OMBREL_KEY_SEPARATION, separation), OMBREL_OK);
        ASSERT_EQ(ombrel_set_int(song.handle, OMBREL_KEY_GAIN, gainSteps), OMBREL_OK);
    }
};

// The model: the song on an engine of its own, from its start or sought
// from its start without an index, mixed by the literal loop a block at a
// time, its controls those of the mixer.
class Model {
public:
    explicit Model(const std::vector<uint8_t>& image) {
        ombrel::LoadFailure failure;
        module_ = ombrel::loadModuleImage(image.data(), image.size(), failure);
        EXPECT_TRUE(module_ && mixer_.setModule(module_.get()));
        mixer_.computeLength();
        mixer_.start();
    }
    void seek(double ms) {
        const std::atomic<int32_t> noStop{0};
        ombrel::SeekIndex::seek(mixer_, module_.get(), ms, nullptr, noStop, nullptr, ombrel::kDefaultRate);
    }
    void set(const Controls& controls) {
        for (int t = 0; t < kTracks; ++t) {
            mixer_.setTrackAudible(t, controls.heard(t));
        }
        mixer_.setStereoSeparation(controls.separation);
        mixer_.setGainSteps(controls.gainSteps);
    }
    // `blocks` more blocks of 576 frames.
    std::vector<int16_t> render(size_t blocks) {
        std::vector<int16_t> out(2 * kBlockFrames * blocks);
        for (size_t b = 0; b < blocks; ++b) {
            ombrel::test::referenceRender(mixer_, out.data() + 2 * kBlockFrames * b, 4 * kBlockFrames);
        }
        return out;
    }

private:
    std::unique_ptr<DigitalTrackerModule> module_;
    Mixer mixer_{ombrel::kDefaultRate, kBlockFrames};
};

size_t blocksFor(size_t frames) { return (frames + kBlockFrames - 1) / kBlockFrames; }

// Whether the frames are the model's first ones (the song ends within the
// model's last block).
bool sameAsModel(const std::vector<int16_t>& frames, Model& model) {
    std::vector<int16_t> expected = model.render(blocksFor(frames.size() / 2));
    expected.resize(frames.size());
    return frames == expected;
}

TEST(ListenerControls, MuteAndSoloPlayOnUnheardFromTheStart) {
    const std::vector<uint8_t> image = sixTrackSong();
    const std::vector<Controls> cases = {
        {}, {.muted = {1}}, {.muted = {0, 2, 5}}, {.soloed = {3}},
        // Solo wins over mute; every track muted is silence.
        {.muted = {1, 2}, .soloed = {1, 4}}, {.muted = {0, 1, 2, 3, 4, 5}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        Song song(image);
        cases[i].applyTo(song);
        Model model(image);
        model.set(cases[i]);
        // Calls of 1000 frames, cut from the engine's blocks.
        const std::vector<int16_t> frames = song.render(size_t(1) << 24, 1000);
        EXPECT_EQ(frames.size() / 2, static_cast<size_t>(kBlockFrames + 86 * 5292));
        EXPECT_TRUE(sameAsModel(frames, model));
        if (i + 1 == cases.size()) {
            EXPECT_EQ(frames, std::vector<int16_t>(frames.size(), 0));
        }
    }
}

TEST(ListenerControls, AChangeIsHeardFromTheSecondBlockHandedOutAfterIt) {
    const std::vector<uint8_t> image = sixTrackSong();
    Song plain(image);
    Song changed(image);
    Model model(image);
    std::vector<std::vector<int16_t>> plainBlocks;
    Controls controls;
    for (int block = 0; block < 120; ++block) {
        // Between two calls of one block each: track 0 muted at block 30,
        // track 2 soloed at 50, the solo dropped and track 0 back at 90.
        if (block == 30 || block == 50 || block == 90) {
            if (block == 30) {
                controls.muted = {0};
            } else if (block == 50) {
                controls.soloed = {2};
            } else {
                controls = Controls{};
            }
            controls.applyTo(changed);
            model.set(controls);
        }
        const std::vector<int16_t> a = plain.render(kBlockFrames);
        const std::vector<int16_t> b = changed.render(kBlockFrames);
        ASSERT_EQ(b, model.render(1)) << "block " << block;
        // The block handed out right after a change was mixed before it.
        if (block == 30) {
            EXPECT_EQ(a, b);
        }
        if (block == 31) {
            EXPECT_NE(a, b);
        }
        if (block >= 92) {
            // Back to the plain mix, seamlessly.
            EXPECT_EQ(a, b) << "block " << block;
        }
    }
}

TEST(ListenerControls, ControlsHoldAfterSeeksAndJumps) {
    const std::vector<uint8_t> image = sixTrackSong();
    const Controls controls{.muted = {1, 3}, .separation = 60, .gainSteps = 5};
    Song song(image);
    controls.applyTo(song);
    double jumpMs = 0.0;
    ASSERT_EQ(ombrel_position_time(song.handle, 3, OMBREL_ANY_ROW, &jumpMs), OMBREL_OK);
    struct Step {
        const char* what;
        double ms; // the seek's target; -1: the jump to position 3
    };
    for (const Step step : {Step{"seek 2.5 s", 2500.0}, Step{"jump to position 3", -1.0},
                            Step{"seek 0", 0.0}, Step{"seek 7 s", 7000.0}}) {
        SCOPED_TRACE(step.what);
        if (step.ms < 0.0) {
            ASSERT_EQ(ombrel_jump(song.handle, 3, OMBREL_ANY_ROW), OMBREL_OK);
        } else {
            ASSERT_EQ(ombrel_seek(song.handle, step.ms), OMBREL_OK);
        }
        Model model(image);
        model.set(controls);
        model.seek(step.ms < 0.0 ? jumpMs : step.ms);
        EXPECT_TRUE(sameAsModel(song.render(40 * kBlockFrames), model));
    }
}

TEST(ListenerControls, StemsAreTheSongWithEveryOtherTrackMuted) {
    const std::vector<uint8_t> image = sixTrackSong();
    size_t length = 0;
    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        Song soloed(image);
        Song othersMuted(image);
        Controls solo{.soloed = {t}};
        Controls mute;
        for (int other = 0; other < kTracks; ++other) {
            if (other != t) {
                mute.muted.insert(other);
            }
        }
        solo.applyTo(soloed);
        mute.applyTo(othersMuted);
        const std::vector<int16_t> stem = soloed.render(size_t(1) << 24);
        EXPECT_EQ(stem, othersMuted.render(size_t(1) << 24));
        Model model(image);
        model.set(solo);
        EXPECT_TRUE(sameAsModel(stem, model));
        // Every stem as long as the song.
        if (t == 0) {
            length = stem.size();
        }
        EXPECT_EQ(stem.size(), length);
    }
}

// An unheard track goes on telling what it plays, its level among it (a
// level is the track's own, before the separation and the gain), and says
// that it is muted or soloed and whether it is heard (the controls as they
// stand).
TEST(ListenerControls, TracksReportWhatTheyPlayWhateverTheControls) {
    const std::vector<uint8_t> image = sixTrackSong();
    Song plain(image);
    Song controlled(image);
    ASSERT_EQ(ombrel_set_int(plain.handle, OMBREL_KEY_LEVELS, 1), OMBREL_OK);
    ASSERT_EQ(ombrel_set_int(controlled.handle, OMBREL_KEY_LEVELS, 1), OMBREL_OK);
    const Controls stages[] = {
        {.muted = {0, 4}, .separation = 0, .gainSteps = 24},
        {.muted = {0, 4}, .soloed = {4, 5}, .separation = 200, .gainSteps = -48},
    };
    int sounding = 0;
    float loudestMuted = 0.0f;
    for (int block = 0; block < 200; ++block) {
        const Controls& controls = stages[block < 100 ? 0 : 1];
        if (block == 0 || block == 100) {
            controls.applyTo(controlled);
        }
        plain.render(kBlockFrames);
        controlled.render(kBlockFrames);
        ombrel_track expected[kTracks];
        ombrel_track got[kTracks];
        ASSERT_EQ(ombrel_get_tracks(plain.handle, 0, kTracks, expected), OMBREL_OK);
        ASSERT_EQ(ombrel_get_tracks(controlled.handle, 0, kTracks, got), OMBREL_OK);
        for (int t = 0; t < kTracks; ++t) {
            SCOPED_TRACE("block " + std::to_string(block) + ", track " + std::to_string(t));
            const ombrel_track& e = expected[t];
            const ombrel_track& g = got[t];
            EXPECT_EQ(g.note, e.note);
            EXPECT_EQ(g.period, e.period);
            EXPECT_EQ(g.instrument, e.instrument);
            EXPECT_EQ(g.volume, e.volume);
            EXPECT_EQ(g.pan, e.pan);
            EXPECT_EQ(g.effect, e.effect);
            EXPECT_EQ(g.param, e.param);
            EXPECT_EQ(g.sounding, e.sounding);
            EXPECT_EQ(g.level_left, e.level_left);
            EXPECT_EQ(g.level_right, e.level_right);
            EXPECT_EQ(g.muted, controls.muted.count(t) != 0 ? 1 : 0);
            EXPECT_EQ(g.soloed, controls.soloed.count(t) != 0 ? 1 : 0);
            EXPECT_EQ(g.heard, controls.heard(t) ? 1 : 0);
            EXPECT_EQ(e.heard, 1);
            sounding += g.sounding;
            if (!controls.heard(t)) {
                loudestMuted = std::max({loudestMuted, g.level_left, g.level_right});
            }
        }
    }
    // The song sounds on its tracks, unheard ones among them.
    EXPECT_GT(sounding, 200);
    EXPECT_GT(loudestMuted, 0.05f);
}

TEST(ListenerControls, SeparationAndGainFollowTheirFormulas) {
    const std::vector<uint8_t> image = sixTrackSong();
    struct Case {
        int separation;
        int gainSteps;
    };
    for (const Case c : {Case{0, 0}, Case{50, 0}, Case{200, 0}, Case{100, -6}, Case{100, 24}, Case{150, -48},
                         Case{25, 1}}) {
        SCOPED_TRACE("separation " + std::to_string(c.separation) + ", gain " + std::to_string(c.gainSteps));
        const Controls controls{.separation = c.separation, .gainSteps = c.gainSteps};
        Song song(image);
        controls.applyTo(song);
        Model model(image);
        model.set(controls);
        const std::vector<int16_t> frames = song.render(size_t(1) << 24);
        EXPECT_TRUE(sameAsModel(frames, model));
        int64_t value = -1;
        EXPECT_EQ(ombrel_get_int(song.handle, OMBREL_KEY_SEPARATION, &value), OMBREL_OK);
        EXPECT_EQ(value, c.separation);
        EXPECT_EQ(ombrel_get_int(song.handle, OMBREL_KEY_GAIN, &value), OMBREL_OK);
        EXPECT_EQ(value, c.gainSteps);
    }
}

TEST(ListenerControls, TheDefaultsGiveTheBytesOfASongWithoutControls) {
    const std::vector<uint8_t> image = sixTrackSong();
    Song untouched(image);
    Song reset(image);
    // Set, and back to the defaults before anything is mixed, levels on.
    const Controls some{.muted = {2}, .soloed = {4}, .separation = 0, .gainSteps = -12};
    some.applyTo(reset);
    Controls{}.applyTo(reset);
    ASSERT_EQ(ombrel_set_int(reset.handle, OMBREL_KEY_LEVELS, 1), OMBREL_OK);
    EXPECT_EQ(untouched.render(size_t(1) << 24), reset.render(size_t(1) << 24));
}

TEST(ListenerControls, SeparationZeroGivesLeftEqualToRightInEveryFrameOfTheRealSongs) {
    OMBREL_SKIP_WITHOUT_MOD_CORPUS();
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const size_t frames = 20 * 44100; // the first 20 s of each
#else
    const size_t frames = size_t(1) << 30; // all of each
#endif
    for (const char* name : {"bananasplit", "chill", "elysium", "king", "nemesis", "overture", "spacedeb",
                             "stardstm", "sundance", "sundown", "supernova"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> image =
            ombrel::test::modToDtm(ombrel::test::readFileBytes(ombrel::test::modCorpusSong(name)));
        ASSERT_FALSE(image.empty());
        Song song(image);
        ASSERT_EQ(ombrel_set_int(song.handle, OMBREL_KEY_SEPARATION, 0), OMBREL_OK);
        const std::vector<int16_t> all = song.render(frames, 4096);
        ASSERT_GT(all.size(), 2u * 44100);
        size_t differing = 0;
        for (size_t i = 0; i < all.size(); i += 2) {
            differing += all[i] != all[i + 1] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(ListenerControls, APositionsTimeIsWhenTheFlowFirstReachesIt) {
    Song song(sixTrackSong());
    struct Case {
        int position;
        int row;
        ombrel_status status;
        double rows; // rows before it
    };
    const Case cases[] = {
        {0, OMBREL_ANY_ROW, OMBREL_OK, 0},  {0, 0, OMBREL_OK, 0},    {0, 31, OMBREL_OK, 31},
        // Entered by the break at row 10.
        {1, OMBREL_ANY_ROW, OMBREL_OK, 32}, {1, 10, OMBREL_OK, 32},  {1, 20, OMBREL_OK, 42},
        {1, 5, OMBREL_ERROR_NOT_REACHED, 0}, {2, OMBREL_ANY_ROW, OMBREL_ERROR_NOT_REACHED, 0},
        {2, 3, OMBREL_ERROR_NOT_REACHED, 0}, {3, OMBREL_ANY_ROW, OMBREL_OK, 54}, {3, 31, OMBREL_OK, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " row " + std::to_string(c.row));
        double ms = -7.0;
        EXPECT_EQ(ombrel_position_time(song.handle, c.position, c.row, &ms), c.status);
        EXPECT_DOUBLE_EQ(ms, c.status == OMBREL_OK ? c.rows * kRowMs : -7.0);
    }
    // The length computation's flow: position 3's 32 rows end the song.
    double last = 0.0;
    ombrel_end end;
    ASSERT_EQ(ombrel_position_time(song.handle, 3, 31, &last), OMBREL_OK);
    ASSERT_EQ(ombrel_get_end(song.handle, &end), OMBREL_OK);
    EXPECT_EQ(end.kind, OMBREL_END_PAST_LAST);
    EXPECT_DOUBLE_EQ(last + kRowMs, ombrel_length_ms(song.handle));
    EXPECT_DOUBLE_EQ(end.end_ms, ombrel_length_ms(song.handle));
}

TEST(ListenerControls, AJumpGivesTheBytesOfASeekToItsTime) {
    const std::vector<uint8_t> image = sixTrackSong();
    struct Case {
        int position;
        int row;
    };
    for (const Case c : {Case{1, OMBREL_ANY_ROW}, Case{1, 20}, Case{3, OMBREL_ANY_ROW}, Case{0, 7}}) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " row " + std::to_string(c.row));
        Song jumped(image);
        Song sought(image);
        // With repeats the jump lands in the first pass all the same.
        ASSERT_EQ(ombrel_set_int(jumped.handle, OMBREL_KEY_REPEATS, 2), OMBREL_OK);
        ASSERT_EQ(ombrel_set_int(sought.handle, OMBREL_KEY_REPEATS, 2), OMBREL_OK);
        jumped.render(30000);
        double ms = 0.0;
        ASSERT_EQ(ombrel_position_time(jumped.handle, c.position, c.row, &ms), OMBREL_OK);
        ASSERT_EQ(ombrel_jump(jumped.handle, c.position, c.row), OMBREL_OK);
        ASSERT_EQ(ombrel_seek(sought.handle, ms), OMBREL_OK);
        EXPECT_EQ(jumped.render(60 * kBlockFrames), sought.render(60 * kBlockFrames));
        ombrel_position position;
        ASSERT_EQ(ombrel_get_position(jumped.handle, &position), OMBREL_OK);
        EXPECT_EQ(position.repeat, 0);
    }
}

TEST(ListenerControls, APositionNeverReachedIsRefusedAndNothingChanges) {
    const std::vector<uint8_t> image = sixTrackSong();
    Song refused(image);
    Song untouched(image);
    refused.render(5000);
    untouched.render(5000);
    ombrel_position before;
    ombrel_position after;
    ASSERT_EQ(ombrel_get_position(refused.handle, &before), OMBREL_OK);
    EXPECT_EQ(ombrel_jump(refused.handle, 2, OMBREL_ANY_ROW), OMBREL_ERROR_NOT_REACHED);
    EXPECT_EQ(ombrel_jump(refused.handle, 1, 5), OMBREL_ERROR_NOT_REACHED);
    EXPECT_EQ(ombrel_jump(refused.handle, 4, OMBREL_ANY_ROW), OMBREL_ERROR_ARGUMENT);
    EXPECT_EQ(ombrel_jump(refused.handle, 1, 32), OMBREL_ERROR_ARGUMENT);
    ASSERT_EQ(ombrel_get_position(refused.handle, &after), OMBREL_OK);
    EXPECT_EQ(after.frames, before.frames);
    EXPECT_EQ(after.time_ms, before.time_ms);
    EXPECT_EQ(refused.render(size_t(1) << 24), untouched.render(size_t(1) << 24));
}

} // namespace
