// SPDX-License-Identifier: MIT
// The library's song handle from C++: render sizes, float frames, seeks
// that depend only on their target, repeats, rates, positions, refusals and
// handles on many threads.

#include "ombrel/ombrel.h"
#include "support/DtmBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using ombrel::test::CellSpec;
using ombrel::test::DtmBuilder;
using ombrel::test::InstrumentSpec;

// One block of 576 frames at 44100 Hz lasts about 13.06 ms. The time tolerances below are counted
// in such blocks; the test that changes the rate works out its own.
constexpr double kBlockMs = 576 * 1000.0 / 44100;

// A path that cannot be opened gives an empty vector and no error here, so the failure shows only
// where the bytes are used.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> demoImage() { return readFile(std::string(OMBREL_SOURCE_DIR) + "/examples/demo.dtm"); }

// Owns one handle and closes it when the scope ends, also when an ASSERT leaves a test early.
// Copying is deleted because two copies would close the same handle twice.
struct Song {
    ombrel_song* handle = nullptr;
    Song() = default;
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;
    ~Song() { ombrel_close(handle); }
};

// Returns void and fills in the caller's Song because ASSERT_EQ needs a void function. A failed
// open ends only this helper: the calling test carries on with whatever handle the Song holds.
void open(Song& song, const std::vector<uint8_t>& image, int rate = 44100, int repeats = 0) {
    ombrel_settings settings;
    // Must come before the two assignments, which then override only the rate and the repeats.
    ombrel_settings_init(&settings);
    settings.rate = rate;
    settings.repeats = repeats;
    char reason[256] = "";
    ASSERT_EQ(ombrel_open_memory(image.data(), image.size(), &settings, &song.handle, reason, sizeof reason), OMBREL_OK)
        << reason;
}

// Every frame to the song's end (at most maxFrames), `chunk` frames a call.
std::vector<int16_t> renderAll(ombrel_song* song, size_t chunk, size_t maxFrames = size_t(1) << 26) {
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(2 * chunk);
    size_t got = 0;
    // Samples are interleaved stereo, so size() / 2 counts frames. The min trims the last call so
    // that maxFrames is met exactly: 44100 frames in chunks of 333 take 132 full calls and one of
    // 144. Any status but OMBREL_OK ends the loop, the song's end and an error alike.
    while (all.size() / 2 < maxFrames &&
           ombrel_render_s16(song, buffer.data(), std::min(chunk, maxFrames - all.size() / 2), &got) == OMBREL_OK) {
        // Only the frames reported in `got` are kept, since the rest of the buffer may still hold
        // samples of an earlier call.
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(2 * got));
    }
    return all;
}

// A square wave on the first track of every row but the song's flow; each
// pattern has `rows` rows at speed 6, tempo 125: 120 ms a row.
DtmBuilder songOf(int patterns, int rows) {
    DtmBuilder b;
    b.setName("Session song").setTracks(4);
    // One full cycle, 32 samples high and 32 low. The loop length of 64 set below covers just this
    // cycle, so a note sounds on until another replaces it.
    std::vector<int8_t> square(64);
    for (size_t i = 0; i < square.size(); ++i) {
        square[i] = i < 32 ? 80 : -80;
    }
    InstrumentSpec spec = InstrumentSpec::from8(square);
    spec.name = "square";
    spec.loopLength = 64;
    const int ins = b.addInstrument(spec);
    for (int p = 0; p < patterns; ++p) {
        b.addPattern(rows);
        // Notes fall on even rows only, and no two in a pattern share a period: pattern 0 starts
        // at 428, and row 4 of pattern 1 gets 428 - 20 - 4 = 404. A wrong row thus changes the
        // frames.
        for (int row = 0; row < rows; row += 2) {
            b.setCell(p, row, 0, {.period = 428 - 20 * p - row, .instrument = ins});
        }
    }
    return b;
}

// A song with arpeggios running for most of its time.
std::vector<uint8_t> arpeggioSong() {
    DtmBuilder b = songOf(3, 32);
    for (int p = 0; p < 3; ++p) {
        for (int row = 0; row < 32; ++row) {
            // Every eighth row starts a note; the rows between carry period 0 and instrument 0, so
            // only the effect. The parameter differs by pattern: 0x37, 0x38 and 0x39.
            b.setCell(p, row, 1, {.period = row % 8 == 0 ? 320 : 0, .instrument = row % 8 == 0 ? 1 : 0,
                                  .effect = 0, .param = 0x37 + p});
        }
    }
    return b.build();
}

// The first pass, in calls of 576 frames, becomes the reference for the others. Sizes 7 and 577
// end at ever different places within a block, and 100000 spans many blocks in one call.
TEST(Session, RenderCallsOfAnySizeGiveTheSameFrames) {
    const std::vector<uint8_t> image = demoImage();
    std::vector<int16_t> whole;
    for (size_t chunk : {size_t(576), size_t(1), size_t(7), size_t(577), size_t(100000)}) {
        Song song;
        open(song, image);
        // One frame a call for the first seconds only: the rest in blocks.
        std::vector<int16_t> frames = renderAll(song.handle, chunk, chunk == 1 ? 44100 : size_t(1) << 26);
        if (chunk == 1) {
            // Carries on with the same handle, so a frame lost or doubled where the call size
            // changes would shift everything after it.
            std::vector<int16_t> rest = renderAll(song.handle, 576);
            frames.insert(frames.end(), rest.begin(), rest.end());
        }
        if (whole.empty()) {
            whole = frames;
            // Demands more than 40 seconds of stereo samples. Without it an empty render would
            // leave `whole` empty, and each later chunk size would be compared with itself.
            ASSERT_GT(whole.size(), 2u * 44100 * 40);
        }
        EXPECT_TRUE(frames == whole) << "chunks of " << chunk;
        EXPECT_EQ(ombrel_ended(song.handle), 1);
    }
}

TEST(Session, FloatFramesAreTheSixteenBitOnesOver32768) {
    const std::vector<uint8_t> image = demoImage();
    Song ints;
    Song floats;
    open(ints, image);
    open(floats, image);
    ASSERT_EQ(ombrel_seek(ints.handle, 20000.0), OMBREL_OK);
    ASSERT_EQ(ombrel_seek(floats.handle, 20000.0), OMBREL_OK);
    std::vector<int16_t> s(2 * 30000);
    std::vector<float> f(2 * 30000);
    size_t a = 0;
    size_t b = 0;
    ASSERT_EQ(ombrel_render_s16(ints.handle, s.data(), 30000, &a), OMBREL_OK);
    ASSERT_EQ(ombrel_render_f32(floats.handle, f.data(), 30000, &b), OMBREL_OK);
    // Both buffers are indexed up to the same count below, so the counts have to agree first.
    ASSERT_EQ(a, b);
    bool loud = false;
    for (size_t i = 0; i < 2 * a; ++i) {
        // Exact equality holds because a 16-bit value fits a float's mantissa and 32768 is a power
        // of two. The extremes are -32768, giving exactly -1.0, and 32767, giving just under 1.0;
        // hence one closed and one open bound.
        ASSERT_EQ(f[i], static_cast<float>(s[i]) / 32768.0f) << i;
        ASSERT_GE(f[i], -1.0f);
        ASSERT_LT(f[i], 1.0f);
        loud = loud || std::abs(s[i]) > 1000;
    }
    // Two silent renders would also agree, so at least one sample has to be clearly audible.
    EXPECT_TRUE(loud);
}

TEST(Session, SeeksDependOnlyOnTheirTarget) {
    for (const std::vector<uint8_t>& image : {demoImage(), arpeggioSong()}) {
        for (double target : {0.0, 100.0, 1234.5, 5000.0, 9000.0}) {
            Song fresh;
            open(fresh, image);
            ASSERT_EQ(ombrel_seek(fresh.handle, target), OMBREL_OK);
            // 200 blocks are 115200 frames, about 2.6 seconds from the target, or less where the
            // song ends sooner.
            const std::vector<int16_t> expected = renderAll(fresh.handle, 576, 200 * 576);

            // The same target after playing, seeking elsewhere (later, so
            // that the index is worked out beyond) and playing again.
            Song used;
            open(used, image);
            // 132423 frames are 229 blocks and 519 frames, so the seek that follows comes in the
            // middle of a block, with voices sounding.
            renderAll(used.handle, 1000, 3 * 44100 + 123);
            // The cap keeps this detour inside the arpeggio song, which lasts 96 rows of 120 ms,
            // or 11520 ms: from target 9000 it goes to 10000, not 12000.
            ASSERT_EQ(ombrel_seek(used.handle, std::min(target + 3000.0, 10000.0)), OMBREL_OK);
            renderAll(used.handle, 333, 44100);
            ASSERT_EQ(ombrel_seek(used.handle, target), OMBREL_OK);
            EXPECT_TRUE(renderAll(used.handle, 576, 200 * 576) == expected) << "target " << target;

            ombrel_position p;
            ASSERT_EQ(ombrel_get_position(used.handle, &p), OMBREL_OK);
            // `frames` counts from the last seek, not from the opening, and everything rendered
            // before that seek must leave no trace. From 1234.5 ms, 115200 frames lead to about
            // 3846.7 ms.
            EXPECT_DOUBLE_EQ(p.time_ms, target + p.frames * 1000.0 / 44100);
        }
    }
}

TEST(Session, RepeatsPlayTheLoopAgain) {
    // Two patterns of 8 rows (960 ms each); the song restarts at position 1.
    DtmBuilder b = songOf(2, 8);
    b.setOrder({0, 1}, 1);
    const std::vector<uint8_t> restarting = b.build();
    // Three patterns; the last row of the third jumps back to position 1.
    DtmBuilder j = songOf(3, 8);
    j.setCell(2, 7, 3, {.effect = 11, .param = 1});
    const std::vector<uint8_t> jumping = j.build();

    struct Case {
        const char* name;
        const std::vector<uint8_t>& image;
        double introMs;
        double loopMs;
    };
    const Case cases[] = {{"restart position", restarting, 960.0, 960.0}, {"jump back", jumping, 960.0, 1920.0}};
    for (const Case& c : cases) {
        for (int repeats : {0, 1, 3}) {
            Song song;
            open(song, c.image, 44100, repeats);
            const double length = c.introMs + (repeats + 1) * c.loopMs;
            EXPECT_DOUBLE_EQ(ombrel_length_ms(song.handle), length) << c.name << ", " << repeats;
            const std::vector<int16_t> frames = renderAll(song.handle, 1000);
            // The starting block of silence, then every pass whole: 882
            // frames for each tick of 20 ms.
            EXPECT_EQ(frames.size() / 2, 576 + static_cast<size_t>(length / 20.0) * 882) << c.name << ", " << repeats;
            ombrel_position p;
            ASSERT_EQ(ombrel_get_position(song.handle, &p), OMBREL_OK);
            EXPECT_EQ(p.repeat, repeats) << c.name;
        }
        // For ever: no length, and it plays on well past three loops.
        Song endless;
        open(endless, c.image, 44100, OMBREL_REPEAT_FOREVER);
        EXPECT_EQ(ombrel_length_ms(endless.handle), -1.0);
        const size_t frames = static_cast<size_t>((c.introMs + 5 * c.loopMs) * 44.1);
        EXPECT_EQ(renderAll(endless.handle, 4096, frames).size(), 2 * frames) << c.name;
        EXPECT_EQ(ombrel_ended(endless.handle), 0);
        // Another count while it plays: its length follows, and it ends.
        ASSERT_EQ(ombrel_set_repeats(endless.handle, 6), OMBREL_OK);
        EXPECT_DOUBLE_EQ(ombrel_length_ms(endless.handle), c.introMs + 7 * c.loopMs);
        renderAll(endless.handle, 4096);
        EXPECT_EQ(ombrel_ended(endless.handle), 1);
    }
}

TEST(Session, ARepeatPlaysTheLoopAsTheSongPlayedItFirst) {
    // A jump back to the song's start: the second pass's rows are the
    // first's, so once the voices have settled its frames are the same.
    DtmBuilder b = songOf(2, 16);
    b.setCell(1, 15, 3, {.effect = 11, .param = 0});
    Song once;
    Song twice;
    open(once, b.build(), 44100, 0);
    open(twice, b.build(), 44100, 1);
    const std::vector<int16_t> a = renderAll(once.handle, 576);
    const std::vector<int16_t> c = renderAll(twice.handle, 576);
    // Also keeps the comparison below inside `c`, as it reads one whole loop beyond the first
    // pass's rows.
    ASSERT_GT(c.size(), a.size() + a.size() / 2);
    // Rows 4 to 12 of the first pattern, in each pass (the song's time runs
    // one block behind its frames).
    const size_t loop = static_cast<size_t>(std::lround(3840.0 * 44.1)) * 2;
    const size_t from = static_cast<size_t>(std::lround((4 * 120.0 + kBlockMs) * 44.1)) * 2;
    const size_t to = static_cast<size_t>(std::lround((12 * 120.0) * 44.1)) * 2;
    EXPECT_TRUE(std::equal(c.begin() + static_cast<std::ptrdiff_t>(from), c.begin() + static_cast<std::ptrdiff_t>(to),
                           c.begin() + static_cast<std::ptrdiff_t>(from + loop)));
}

TEST(Session, EveryRateRendersTheWholeSong) {
    const std::vector<uint8_t> image = songOf(2, 16).build();
    std::vector<int16_t> at44100;
    for (int rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000}) {
        Song song;
        open(song, image, rate);
        // The song's 192 ticks of 20 ms, each of the whole frames the rate
        // gives it (220 of 220.5 at 11025 Hz): the length heard.
        const double length = ombrel_length_ms(song.handle);
        EXPECT_DOUBLE_EQ(length, 192 * (rate / 50) * 1000.0 / rate) << rate;
        const std::vector<int16_t> frames = renderAll(song.handle, 4096);
        // The starting block, then the length.
        EXPECT_EQ(frames.size() / 2, 576 + static_cast<size_t>(192 * (rate / 50))) << rate;
        int loud = 0;
        for (int16_t v : frames) {
            loud += std::abs(v) > 500 ? 1 : 0;
        }
        EXPECT_GT(loud, static_cast<int>(frames.size() / 4)) << rate;
        if (rate == 44100) {
            at44100 = frames;
        }
        if (rate == 48000) {
            EXPECT_FALSE(frames == at44100);
        }
    }
}

TEST(Session, PositionFollowsTheRowsHeard) {
    DtmBuilder b = songOf(2, 16);
    // The reversed order makes position and pattern differ everywhere, so a mix-up of the two
    // fields cannot pass.
    b.setOrder({1, 0});
    Song song;
    open(song, b.build());
    // 441 frames are 10 ms, less than a block, so the position is also read between block
    // boundaries.
    std::vector<int16_t> buffer(2 * 441);
    size_t got = 0;
    int checked = 0;
    while (ombrel_render_s16(song.handle, buffer.data(), 441, &got) == OMBREL_OK) {
        ombrel_position p;
        ASSERT_EQ(ombrel_get_position(song.handle, &p), OMBREL_OK);
        ASSERT_DOUBLE_EQ(p.time_ms, p.frames * 1000.0 / 44100);
        // The frames handed out end within the block mixed after them: the
        // row heard lies within a block of the song time, one block late.
        const double songMs = p.time_ms - kBlockMs;
        // Skips the silent first block and the last two blocks, where no row of the song can be
        // expected for certain.
        if (songMs < 0 || songMs >= 32 * 120.0 - 2 * kBlockMs) {
            continue;
        }
        const int row = static_cast<int>(songMs / 120.0);
        // Near a row's edge either row is right. At 490 ms the song time is about 476.9 ms: `row`
        // is 3 and `later` is 4.
        const int later = static_cast<int>((songMs + kBlockMs) / 120.0);
        const int heard = p.order * 16 + p.row;
        EXPECT_TRUE(heard == row || heard == later) << p.time_ms << " ms: " << heard;
        EXPECT_EQ(p.pattern, p.order == 0 ? 1 : 0);
        ++checked;
    }
    // Up to 381 calls pass the filter above, so a song that ended early would be noticed here.
    EXPECT_GT(checked, 300);
}

TEST(Session, AModuleOfMoreThan32TracksIsRefused) {
    DtmBuilder b;
    b.setTracks(33);
    b.addPattern(4);
    const std::vector<uint8_t> image = b.build();
    ombrel_song* song = nullptr;
    char reason[256] = "";
    EXPECT_EQ(ombrel_open_memory(image.data(), image.size(), nullptr, &song, reason, sizeof reason),
              OMBREL_ERROR_UNSUPPORTED);
    EXPECT_EQ(song, nullptr);
    EXPECT_STREQ(reason, "more than 32 tracks");
}

TEST(Session, RefusalsSayWhy) {
    const std::vector<uint8_t> demo = demoImage();
    const std::vector<uint8_t> packed = readFile(std::string(OMBREL_SOURCE_DIR) + "/examples/demo-packed.dtm");
    struct Case {
        const char* name;
        const std::vector<uint8_t>* image; // null: open the path
        const char* path;
        size_t limit;
        ombrel_status status;
    };
    // The limit is inclusive: a module of exactly demo.size() bytes opens. The packed case sets it
    // one byte lower and is refused for its unpacked size.
    const Case cases[] = {
        {"a module over the size limit", &demo, nullptr, 1000, OMBREL_ERROR_TOO_LARGE},
        {"a packed module unpacking over the limit", &packed, nullptr, demo.size() - 1, OMBREL_ERROR_TOO_LARGE},
        {"a module at the limit", &demo, nullptr, demo.size(), OMBREL_OK},
        {"a missing file", nullptr, "/nonexistent/song.dtm", 0, OMBREL_ERROR_READ},
        {"a folder", nullptr, OMBREL_SOURCE_DIR, 0, OMBREL_ERROR_READ},
    };
    for (const Case& c : cases) {
        ombrel_settings settings;
        ombrel_settings_init(&settings);
        settings.max_module_bytes = c.limit;
        ombrel_song* song = nullptr;
        char reason[256] = "";
        const ombrel_status status =
            c.image != nullptr
                ? ombrel_open_memory(c.image->data(), c.image->size(), &settings, &song, reason, sizeof reason)
                : ombrel_open_file(c.path, &settings, &song, reason, sizeof reason);
        EXPECT_EQ(status, c.status) << c.name << ": " << reason;
        EXPECT_EQ(song != nullptr, c.status == OMBREL_OK) << c.name;
        // The reason must be filled in on a refusal and stay empty on success. The song pointer
        // follows the opposite rule, checked just before.
        EXPECT_EQ(reason[0] != '\0', c.status != OMBREL_OK) << c.name;
        ombrel_close(song);
    }
}

TEST(Session, HandlesOnSeparateThreadsPlayAsAlone) {
    const std::vector<uint8_t> demo = demoImage();
    const std::vector<uint8_t> arpeggios = arpeggioSong();
    struct Job {
        const std::vector<uint8_t>* image;
        int rate;
        int repeats;
        double seekMs;
        std::vector<int16_t> frames;
    };
    std::vector<Job> jobs = {{&demo, 44100, 0, 7000.0, {}},      {&demo, 48000, 1, 30000.0, {}},
                             {&arpeggios, 44100, 2, 2000.0, {}}, {&arpeggios, 22050, 0, 0.0, {}},
                             {&demo, 8000, 0, 45000.0, {}},      {&arpeggios, 96000, 1, 9000.0, {}},
                             {&demo, 44100, 0, 0.0, {}},         {&arpeggios, 44100, 0, 11000.0, {}}};
    auto run = [](Job& job) {
        Song song;
        open(song, *job.image, job.rate, job.repeats);
        // 20000 frames are 19 calls of 1024 and one of 544, so the seek comes after a shortened
        // call. These frames are put in front of the later ones, so both parts are compared.
        std::vector<int16_t> head = renderAll(song.handle, 1024, 20000);
        ombrel_seek(song.handle, job.seekMs);
        job.frames = renderAll(song.handle, 1024);
        job.frames.insert(job.frames.begin(), head.begin(), head.end());
    };
    std::vector<std::vector<int16_t>> alone;
    // Each job first runs with no other beside it to give the reference. Clearing its frames keeps
    // that result from passing for the threaded one.
    for (Job& job : jobs) {
        run(job);
        alone.push_back(job.frames);
        job.frames.clear();
    }
    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        // Each thread writes only to its own Job, and the images are shared but only read. `jobs`
        // must not grow while the threads hold references into it, and its frames are read only
        // after the joins.
        threads.emplace_back([&run, &job] { run(job); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_TRUE(jobs[i].frames == alone[i]) << "job " << i;
        EXPECT_GT(alone[i].size(), 20000u);
    }
}

} // namespace
