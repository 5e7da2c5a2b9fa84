// SPDX-License-Identifier: MIT
// A session hands out the whole song: the engine's starting block of
// silence, then the frames of every tick the song's length counts, each as
// many as the engine's tick schedule gives it at the rate (after a seek,
// the starting block and the rest of them; with repeats, every pass); the
// length it reports is that sound's, those frames at the rate. What
// went out before the song's last block, when playback stopped at the
// block in which the engine found the end, is an exact prefix of it.

#include "reference/RandomModule.h"
#include "support/DtmBuilder.h"
#include "support/ModCorpus.h"
#include "support/ModToDtm.h"

#include "loader/ModuleFile.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

// The frames of the engine's ticks from where `from` stands (at a block's
// start) to the song's length: blocks of kBlockFrames, the frames per tick
// worked out at each block's start from the tick rate then, a tempo raised
// within a block cutting the tick in progress short after one frame. The
// song's ticks are those that bring its time up to its length.
int64_t tickFramesUpTo(const Mixer& from, double lengthMs) {
    auto model = std::make_unique<Mixer>(from.mixRate, kBlockFrames, /*withOutput=*/false);
    model->setModule(from.module);
    model->copyPlaybackStateFrom(from);
    StateMachine& s = model->sequencer;
    int64_t frames = 0;
    int32_t since = model->samplesSinceTick;
    for (;;) {
        const int32_t perTick = static_cast<int32_t>(model->mixRate / model->tickRate);
        for (int f = 0; f < kBlockFrames; ++f) {
            if (since == 0) {
                // Half the shortest tick (9.8 ms) covers any rounding of the
                // length's sum.
                if (s.elapsedMs > lengthMs - 4.0) {
                    return frames;
                }
                s.tick();
            }
            ++frames;
            since = since + 1 >= perTick ? 0 : since + 1;
        }
    }
}

// Every frame a session hands out from here on, `chunk` frames a call.
std::vector<int16_t> renderRest(Session& session, size_t chunk) {
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(2 * chunk);
    for (size_t got; (got = session.render(buffer.data(), chunk)) > 0;) {
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(2 * got));
    }
    EXPECT_TRUE(session.ended());
    return all;
}

// What playback handed out before: whole blocks while the engine had not
// found the song's end, from a fresh engine bound (and sought) as the
// session's was.
std::vector<int16_t> blocksBeforeTheEnd(const DigitalTrackerModule* module, int32_t rate, int32_t repeats,
                                        double seekMs) {
    Mixer mixer(rate, kBlockFrames);
    mixer.setModule(module);
    mixer.setRepeatCount(repeats);
    mixer.computeLength();
    const double length = static_cast<double>(mixer.lengthFrames()) * 1000.0 / rate;
    mixer.start();
    if (seekMs >= 0.0) {
        const std::atomic<int32_t> noStop{0};
        SeekIndex::seek(mixer, module, seekMs, nullptr, noStop, nullptr, rate, false, length);
    }
    std::vector<int16_t> frames;
    int16_t block[2 * kBlockFrames];
    while (!mixer.songEnded()) {
        mixer.render(block, sizeof block);
        frames.insert(frames.end(), block, block + 2 * kBlockFrames);
    }
    return frames;
}

struct Song {
    std::string name;
    std::vector<uint8_t> image;
    int tempo = 0; // the tempo throughout, or 0
};

// Songs whose ends fall every way: at the last position (the tick that
// finds it plays out), at a row played before (the row start that finds it
// does not), in a pattern loop that a jump re-arms (its flow repeats), at
// every tempo, with tempo changes in the middle of a block's ticks and at
// the song's last tick.
std::vector<Song> builtSongs() {
    std::vector<Song> songs;
    auto song = [](int tempo, int speed) {
        DtmBuilder b;
        b.setTracks(4).setTempo(tempo).setSpeed(speed);
        std::vector<int8_t> square(64);
        for (size_t i = 0; i < square.size(); ++i) {
            square[i] = i < 32 ? 90 : -90;
        }
        InstrumentSpec spec = InstrumentSpec::from8(square);
        spec.loopLength = 64;
        const int ins = b.addInstrument(spec);
        for (int p = 0; p < 2; ++p) {
            b.addPattern(12);
            for (int row = 0; row < 12; ++row) {
                b.setCell(p, row, 0, {.period = 428 - 8 * row - 30 * p, .instrument = ins});
            }
        }
        return b;
    };
    songs.push_back({"tempo 125, to the last position", song(125, 6).build(), 125});
    songs.push_back({"tempo 255, speed 1", song(255, 1).build(), 255});
    songs.push_back({"tempo 32, speed 3", song(32, 3).build(), 32});
    DtmBuilder back = song(150, 5);
    back.setCell(1, 11, 3, {.effect = 11, .param = 0});
    songs.push_back({"a jump back to a row played", back.build(), 150});
    DtmBuilder tempi = song(125, 2);
    for (int row = 0; row < 12; ++row) {
        tempi.setCell(0, row, 2, {.effect = 15, .param = 40 + 19 * row});
    }
    tempi.setCell(1, 11, 2, {.effect = 15, .param = 33});
    songs.push_back({"a new tempo on every row, the last one slow", tempi.build()});
    DtmBuilder loop = song(125, 4);
    loop.setCell(0, 2, 1, {.effect = 14, .param = 0x60});
    loop.setCell(0, 5, 1, {.effect = 14, .param = 0x62});
    loop.setCell(0, 6, 2, {.effect = 11, .param = 0});
    songs.push_back({"a jump that re-arms a pattern loop", loop.build(), 125});
    DtmBuilder delay = song(125, 3);
    delay.setCell(1, 11, 1, {.effect = 14, .param = 0xE5});
    songs.push_back({"a pattern delay on the last row", delay.build(), 125});
    return songs;
}

std::vector<Song> corpusSongs() {
    std::vector<Song> songs;
    for (const char* name : {"chill", "king", "spacedeb"}) {
        songs.push_back({name, modToDtm(readFileBytes(modCorpusSong(name)))});
    }
    return songs;
}

// The session's whole output from the start, or from a seek: the starting
// block, then the ticks up to the length; the old output its prefix.
void expectWholeSong(const Song& song, int32_t rate, int32_t repeats, double seekMs) {
    SCOPED_TRACE(song.name + " at " + std::to_string(rate) + " Hz, " + std::to_string(repeats) + " repeats, from " +
                 std::to_string(seekMs) + " ms");
    Session::Settings settings;
    settings.rate = rate;
    settings.repeats = repeats;
    Session session(settings);
    std::string reason;
    ASSERT_EQ(session.open(song.image.data(), song.image.size(), reason), OpenStatus::Ok) << reason;
    const double length = session.lengthMs();
    ASSERT_GT(length, 0.0);
    // The song time of its ticks.
    Mixer measure(rate, kBlockFrames, /*withOutput=*/false);
    measure.setModule(session.module());
    measure.setRepeatCount(repeats);
    const double songMs = measure.computeLength();
    if (seekMs < 0.0) {
        // The length is that of the sound: the ticks' frames at the rate.
        EXPECT_DOUBLE_EQ(length, static_cast<double>(tickFramesUpTo(session.mixer(), songMs)) * 1000.0 / rate);
    }
    if (seekMs >= 0.0) {
        session.seek(seekMs);
    }
    // Nothing at or past the end, nor where the seek's silent renders
    // (which run the song a little ahead) passed the song's last frame.
    const bool nothingLeft = seekMs >= length || session.mixer().soundEnded();
    const int64_t expected = nothingLeft ? 0 : kBlockFrames + tickFramesUpTo(session.mixer(), songMs);
    // What is left counted before any of it is handed out, and again
    // inside the first block (the rest of it, the block mixed ahead, the
    // engine's frames to the end).
    EXPECT_EQ(session.framesLeft(), expected);
    int16_t first[2 * 100];
    const size_t firstFrames = session.render(first, 100);
    EXPECT_EQ(session.framesLeft(), expected - static_cast<int64_t>(firstFrames));
    std::vector<int16_t> all(first, first + 2 * firstFrames);
    const std::vector<int16_t> rest = renderRest(session, 1000);
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(session.framesLeft(), 0);
    EXPECT_EQ(static_cast<int64_t>(all.size() / 2), expected);
    if (seekMs < 0.0) {
        // The count a writer puts in its header before the first frame.
        EXPECT_EQ(session.frameCount(), static_cast<int64_t>(all.size() / 2));
    }
    if (seekMs < 0.0 && song.tempo > 0) {
        // At a steady tempo, the song's ticks of the same whole frames.
        const double tickRate = 2.0 * song.tempo / 5.0;
        EXPECT_EQ(expected - kBlockFrames,
                  std::llround(songMs * tickRate / 1000.0) * static_cast<int64_t>(rate / tickRate));
    }
    const std::vector<int16_t> before = blocksBeforeTheEnd(session.module(), rate, repeats, seekMs);
    ASSERT_LE(before.size(), all.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), all.begin()));
    if (!nothingLeft && (expected - kBlockFrames) % kBlockFrames != 0) {
        // The block the song ends in went out only now.
        EXPECT_GT(all.size(), before.size());
    }
}

TEST(WholeSong, BuiltSongsAtEveryRateFromTheStartAndAfterSeeks) {
    for (const Song& song : builtSongs()) {
        for (int32_t rate : {8000, 22050, 44100, 48000, 192000}) {
            expectWholeSong(song, rate, 0, -1.0);
        }
        for (double seekMs : {0.0, 700.0, 2345.6}) {
            expectWholeSong(song, 44100, 0, seekMs);
        }
    }
}

TEST(WholeSong, RepeatsPlayEveryPassWhole) {
    for (const Song& song : builtSongs()) {
        for (int32_t repeats : {1, 3}) {
            expectWholeSong(song, repeats == 1 ? 44100 : 11025, repeats, -1.0);
            expectWholeSong(song, 48000, repeats, 1500.0);
        }
    }
}

TEST(WholeSong, ASongThatRepeatsForEverHasNoFrameCount) {
    const Song song = builtSongs()[0];
    Session::Settings settings;
    settings.repeats = -1;
    Session session(settings);
    std::string reason;
    ASSERT_EQ(session.open(song.image.data(), song.image.size(), reason), OpenStatus::Ok) << reason;
    EXPECT_EQ(session.frameCount(), -1);
    EXPECT_EQ(session.framesLeft(), -1);
    // A count of repeats given later: that of a session opened with it.
    session.setRepeats(2);
    settings.repeats = 2;
    Session twice(settings);
    ASSERT_EQ(twice.open(song.image.data(), song.image.size(), reason), OpenStatus::Ok) << reason;
    EXPECT_GT(twice.frameCount(), kBlockFrames);
    EXPECT_EQ(session.frameCount(), twice.frameCount());
    session.close();
    EXPECT_EQ(session.frameCount(), 0);
}

// The seek's silent renders run the song a little ahead of the output's
// rate: a target in the song's last blocks may lie past what they play.
// Below the length the song goes on all the same, and the rest of it goes
// out (at most the frames of the target's block, the one before it and the
// song's last row); at the length it has ended.
TEST(WholeSong, ASeekBelowTheLengthNeverReportsTheEnd) {
    const std::vector<Song> songs = builtSongs();
    for (const Song& song : {songs[0], songs[1], songs[4], songs[6]}) {
        for (int32_t rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000}) {
            Session::Settings settings;
            settings.rate = rate;
            Session session(settings);
            std::string reason;
            ASSERT_EQ(session.open(song.image.data(), song.image.size(), reason), OpenStatus::Ok) << reason;
            const double length = session.lengthMs();
            for (double before : {60.0, 30.0, 14.0, 13.0, 9.0, 5.0, 2.0, 1.0, 0.25, 0.01}) {
                SCOPED_TRACE(song.name + " at " + std::to_string(rate) + " Hz, " + std::to_string(before) +
                             " ms before the end");
                session.seek(length - before);
                EXPECT_FALSE(session.ended());
                const int64_t left = session.framesLeft();
                EXPECT_GT(left, kBlockFrames);
                const std::vector<int16_t> rest = renderRest(session, 512);
                EXPECT_EQ(static_cast<int64_t>(rest.size() / 2), left);
                // The target's block, the one before, and the song's last
                // row (18 ticks of 20 ms in the longest, with its delay).
                EXPECT_LE(left - kBlockFrames, (before + 2.0 * kBlockMs + 360.0) * rate / 1000.0 + 1.0);
            }
            session.seek(length);
            EXPECT_TRUE(session.ended());
            EXPECT_EQ(session.framesLeft(), 0);
        }
    }
}

// Once the song has ended the position names the row it played last, not
// one the engine entered past the end (the restart position, the row it
// comes back to): at the end of a play, and after a seek to the end or past
// it, with and without repeats.
TEST(WholeSong, TheLastRowPlayedStaysAfterTheEnd) {
    const std::vector<Song> songs = builtSongs();
    for (size_t k = 0; k < songs.size(); ++k) {
        const Song& song = songs[k];
        // All end after position 1, row 11 but the one whose jump at
        // position 0, row 6 re-arms its loop.
        const bool jumpAtRow6 = song.name == "a jump that re-arms a pattern loop";
        const int32_t lastOrder = jumpAtRow6 ? 0 : 1;
        const int32_t lastRow = jumpAtRow6 ? 6 : 11;
        for (int32_t rate : {8000, 22050, 44100, 48000}) {
            for (int32_t repeats : {0, 1}) {
                SCOPED_TRACE(song.name + " at " + std::to_string(rate) + " Hz, " + std::to_string(repeats) +
                             " repeats");
                Session::Settings settings;
                settings.rate = rate;
                settings.repeats = repeats;
                Session session(settings);
                std::string reason;
                ASSERT_EQ(session.open(song.image.data(), song.image.size(), reason), OpenStatus::Ok) << reason;
                int16_t buffer[2 * 64];
                while (session.render(buffer, 64) > 0) {
                }
                ASSERT_TRUE(session.ended());
                for (double target : {-1.0, session.lengthMs(), session.lengthMs() + 5000.0}) {
                    if (target >= 0.0) {
                        session.seek(target);
                        EXPECT_TRUE(session.ended()) << target;
                    }
                    const Session::Position p = session.position();
                    EXPECT_EQ(p.order, lastOrder) << target;
                    EXPECT_EQ(p.pattern, lastOrder) << target;
                    EXPECT_EQ(p.row, lastRow) << target;
                    EXPECT_EQ(p.repeat, repeats) << target;
                }
            }
        }
    }
}

TEST(WholeSong, RandomModules) {
    int played = 0;
    for (uint64_t seed = 0; seed < 60; ++seed) {
        Song song{"random module " + std::to_string(seed), randomModuleImage(31000 + seed)};
        LoadFailure failure;
        auto module = loadModuleImage(song.image.data(), song.image.size(), failure);
        if (module == nullptr || module->trackCount > 32) {
            continue;
        }
        Mixer probe(kDefaultRate, kBlockFrames, false);
        probe.setModule(module.get());
        const double length = probe.computeLength();
        // Songs of a few minutes at most keep the test quick.
        if (!(length > 0.0 && length < 300'000.0)) {
            continue;
        }
        const int32_t rate = seed % 3 == 0 ? 44100 : seed % 3 == 1 ? 22050 : 96000;
        expectWholeSong(song, rate, static_cast<int32_t>(seed % 2), -1.0);
        expectWholeSong(song, rate, 0, length * static_cast<double>(seed % 7) / 8.0);
        expectWholeSong(song, rate, 0, length - 10.0);
        expectWholeSong(song, rate, 0, length);
        ++played;
    }
    EXPECT_GT(played, 30);
}

TEST(WholeSong, RealSongs) {
    OMBREL_SKIP_WITHOUT_MOD_CORPUS();
    for (const Song& song : corpusSongs()) {
        expectWholeSong(song, 44100, 0, -1.0);
        expectWholeSong(song, 22050, 0, 60'000.0);
    }
}

} // namespace
} // namespace ombrel::test
