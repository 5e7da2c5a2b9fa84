// SPDX-License-Identifier: MIT
// libFuzzer target over the C API: open from memory with settings the input
// chooses, render, seek to times the input chooses, change the repeats, jump
// to a position, set the listener's controls. A
// song handle must keep its promises: the frames asked for while the song
// has not ended, float frames equal to the 16-bit ones / 32768, seeks that
// depend only on their target, a position that counts the frames rendered
// and never goes back, settings by key that say what was set, the song as
// written read back within its ranges, what the tracks play within theirs,
// an end that agrees with the length, a probe that knows what opened.
//
// Input: byte 0 the rate (of a short list; bit 7: levels measured), byte 1
// the repeat count (0..2, or 3 for ever), bytes 2..9 four seek targets (16
// bits each, in units of 20 ms; byte 5 also the position jumped to, bytes
// 6..9 also the controls), the rest the module image, mutated as a song
// (InputMutator.h).

#include "InputMutator.h"

#include "ombrel/ombrel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int kRates[] = {44100, 8000, 22050, 48000, 96000, 192000, 11025, 32000};
// Frames rendered after each step: about 0.2 s at 44100 Hz.
constexpr size_t kFrames = 9000;

// A broken promise is a finding: it aborts, saying which one.
void fail(const char* promise, int line) {
    std::fprintf(stderr, "FuzzLibrary.cpp:%d: not so: %s\n", line, promise);
    std::abort();
}

#define require(condition) ((condition) ? void() : fail(#condition, __LINE__))

// The position after `frames` frames since the open or the last seek, and
// at or after the time it said before (`time`, updated).
void checkPosition(const ombrel_song* song, int64_t frames, double& time) {
    ombrel_position position;
    require(ombrel_get_position(song, &position) == OMBREL_OK);
    require(position.frames == frames && position.repeat >= 0);
    require(position.time_ms >= time && position.time_ms < 1e12);
    time = position.time_ms;
}

// What the tracks play and the song's timing, each within its documented
// range; levels only while they are measured; calls past the tracks refused.
void checkTracks(const ombrel_song* song, int tracks, bool levels) {
    ombrel_track all[32];
    const int count = tracks < 32 ? tracks : 32;
    require(ombrel_get_tracks(song, tracks, 1, all) == OMBREL_ERROR_ARGUMENT);
    require(ombrel_get_tracks(song, 0, 0, all) == OMBREL_ERROR_ARGUMENT);
    if (count > 0) {
        require(ombrel_get_tracks(song, 0, count, all) == OMBREL_OK);
    }
    bool anySoloed = false;
    for (int t = 0; t < count; ++t) {
        anySoloed = anySoloed || all[t].soloed == 1;
    }
    for (int t = 0; t < count; ++t) {
        const ombrel_track& k = all[t];
        require(k.note >= 0 && k.note <= OMBREL_HIGHEST_NOTE && k.period >= 0 && (k.note == 0) == (k.period == 0));
        require(k.instrument >= 0 && k.instrument <= 255 && k.volume >= 0 && k.volume <= 64);
        require(k.pan >= 0 && k.pan <= 512 && k.effect >= 0 && k.effect <= 15 && k.param >= 0 && k.param <= 255);
        require((k.sounding == 0 || k.sounding == 1) && (k.muted | k.soloed | k.heard) <= 1);
        // Exactly the soloed tracks are heard when any is, else those not muted.
        require(k.heard == (anySoloed ? k.soloed : 1 - k.muted));
        require(k.level_left >= 0.0f && k.level_left <= 1.0f && k.level_right >= 0.0f && k.level_right <= 1.0f);
        require(levels || (k.level_left == 0.0f && k.level_right == 0.0f));
    }
    int speed = 0;
    int tempo = 0;
    require(ombrel_get_timing(song, &speed, &tempo) == OMBREL_OK && speed >= 1 && speed <= 31 && tempo >= 32 &&
            tempo <= 255);
}

// Renders up to kFrames frames in calls of uneven sizes; the frames.
std::vector<int16_t> renderSome(ombrel_song* song, int tracks, bool levels) {
    std::vector<int16_t> all;
    int16_t buffer[2 * 1500];
    size_t asked = 1;
    ombrel_position start;
    require(ombrel_get_position(song, &start) == OMBREL_OK);
    double time = start.time_ms;
    while (all.size() / 2 < kFrames) {
        size_t got = 99;
        const ombrel_status status = ombrel_render_s16(song, buffer, asked, &got);
        if (status == OMBREL_ENDED) {
            require(got == 0 && ombrel_ended(song) == 1);
            break;
        }
        require(status == OMBREL_OK && got > 0 && got <= asked);
        // Fewer frames than asked only at the song's end.
        require(got == asked || ombrel_ended(song) == 1);
        all.insert(all.end(), buffer, buffer + 2 * got);
        checkPosition(song, start.frames + static_cast<int64_t>(all.size() / 2), time);
        checkTracks(song, tracks, levels);
        asked = asked * 7 % 1499 + 1;
    }
    return all;
}

// The song as written: the order list's patterns, their rows and the cells
// of their first rows, each within its documented range and in the
// tracker's notation; calls past the ends refused.
void checkWritten(const ombrel_song* song, const ombrel_info& info) {
    int pattern = -1;
    require(ombrel_get_order(song, info.positions, &pattern) == OMBREL_ERROR_ARGUMENT && pattern == -1);
    for (int position = 0; position < info.positions && position < 16; ++position) {
        require(ombrel_get_order(song, position, &pattern) == OMBREL_OK && pattern >= 0 &&
                pattern < OMBREL_PATTERNS);
        int rows = -1;
        require(ombrel_get_pattern_rows(song, pattern, &rows) == OMBREL_OK && rows >= 0);
        ombrel_cell cells[33];
        const int tracks = info.tracks < 32 ? info.tracks : 32;
        require(rows == 0 || tracks == 0 ||
                ombrel_get_cells(song, pattern, rows, 0, 1, cells) == OMBREL_ERROR_ARGUMENT);
        for (int row = 0; row < rows && row < 4 && tracks > 0; ++row) {
            require(ombrel_get_cells(song, pattern, row, 0, tracks, cells) == OMBREL_OK);
            require(ombrel_get_cells(song, pattern, row, 0, info.tracks + 1, cells) == OMBREL_ERROR_ARGUMENT);
            for (int t = 0; t < tracks; ++t) {
                const ombrel_cell& c = cells[t];
                require(c.note >= 0 && c.note <= OMBREL_HIGHEST_NOTE && c.period >= 0 && c.instrument >= 0 &&
                        c.instrument <= 255 && c.volume >= -1 && c.volume <= 63 && c.effect >= 0 &&
                        c.effect <= 15 && c.param >= 0 && c.param <= 255);
                char text[OMBREL_CELL_TEXT_SIZE];
                require(ombrel_format_cell(&c, text, sizeof text) == OMBREL_OK && std::strlen(text) < sizeof text);
                char name[OMBREL_NOTE_TEXT_SIZE];
                require(ombrel_note_name(c.note, name, sizeof name) == OMBREL_OK && std::strlen(name) == 3);
            }
            std::vector<char> line(static_cast<size_t>(tracks) * OMBREL_CELL_TEXT_SIZE);
            require(ombrel_format_row(song, pattern, row, 0, tracks, line.data(), line.size()) == OMBREL_OK &&
                    std::strlen(line.data()) < line.size());
        }
    }
}

// Why and where the song ends: a kind it names, its row among the song's,
// the first pass as long as the length without repeats, the start of what
// repeats or comes back within it.
void checkEnd(const ombrel_song* song, int positions, const ombrel_settings& settings, double length) {
    ombrel_end end;
    require(ombrel_get_end(song, &end) == OMBREL_OK);
    require(end.kind >= OMBREL_END_NOTHING && end.kind <= OMBREL_END_CUT && end.end_ms >= 0.0);
    require(settings.repeats != 0 || end.end_ms == length);
    const bool since = end.kind == OMBREL_END_COMES_BACK || end.kind == OMBREL_END_REPEATS;
    require(since ? end.first_ms >= 0.0 && end.first_ms <= end.end_ms : end.first_ms == -1.0);
    // A position whose pattern has no rows may end with no row (-1).
    require(end.kind == OMBREL_END_NOTHING || (end.position >= 0 && end.position < positions && end.row >= -1));
}

// The listener's controls from four of the input's bytes: a track muted,
// maybe one soloed, a separation and a gain, read back; values out of their
// ranges refused, changing nothing.
void setControls(ombrel_song* song, int tracks, const uint8_t* bytes) {
    if (tracks > 0) {
        require(ombrel_mute_track(song, bytes[0] % tracks, 1) == OMBREL_OK);
        require((bytes[1] & 1) == 0 || ombrel_solo_track(song, bytes[1] / 2 % tracks, 1) == OMBREL_OK);
    }
    require(ombrel_mute_track(song, tracks, 1) == OMBREL_ERROR_ARGUMENT);
    require(ombrel_solo_track(song, -1, 1) == OMBREL_ERROR_ARGUMENT);
    require(tracks == 0 || ombrel_mute_track(song, 0, 2) == OMBREL_ERROR_ARGUMENT);
    const int separation = bytes[2] % (OMBREL_MAX_SEPARATION + 1);
    const int gain = bytes[3] % (OMBREL_MAX_GAIN_HALF_DB - OMBREL_MIN_GAIN_HALF_DB + 1) + OMBREL_MIN_GAIN_HALF_DB;
    require(ombrel_set_int(song, OMBREL_KEY_SEPARATION, separation) == OMBREL_OK);
    require(ombrel_set_int(song, OMBREL_KEY_GAIN, gain) == OMBREL_OK);
    require(ombrel_set_int(song, OMBREL_KEY_SEPARATION, OMBREL_MAX_SEPARATION + 1) == OMBREL_ERROR_ARGUMENT);
    require(ombrel_set_int(song, OMBREL_KEY_GAIN, OMBREL_MIN_GAIN_HALF_DB - 1) == OMBREL_ERROR_ARGUMENT);
    int64_t value = -1000;
    require(ombrel_get_int(song, OMBREL_KEY_SEPARATION, &value) == OMBREL_OK && value == separation);
    require(ombrel_get_int(song, OMBREL_KEY_GAIN, &value) == OMBREL_OK && value == gain);
}

// The settings by key: what the open was given; the rate cannot be written,
// an unknown key is refused, and neither changes anything.
void checkKeys(ombrel_song* song, const ombrel_settings& settings) {
    int64_t value = 0;
    require(ombrel_get_int(song, OMBREL_KEY_RATE, &value) == OMBREL_OK && value == settings.rate);
    require(ombrel_rate(song) == settings.rate);
    require(ombrel_get_int(song, OMBREL_KEY_REPEATS, &value) == OMBREL_OK && value == settings.repeats);
    require(ombrel_set_int(song, OMBREL_KEY_RATE, 48000) == OMBREL_ERROR_ARGUMENT);
    require(ombrel_set_int(song, static_cast<ombrel_key>(0), 1) == OMBREL_ERROR_ARGUMENT);
    require(ombrel_get_int(song, static_cast<ombrel_key>(1000), &value) == OMBREL_ERROR_ARGUMENT);
    require(ombrel_get_int(song, OMBREL_KEY_REPEATS, &value) == OMBREL_OK && value == settings.repeats);
    require(ombrel_get_int(song, OMBREL_KEY_LEVELS, &value) == OMBREL_OK && value == 0);
    require(ombrel_set_int(song, OMBREL_KEY_LEVELS, 2) == OMBREL_ERROR_ARGUMENT);
}

// Seeks to the four times the input chooses, each followed by renders; the
// second one again, rendered as float; after the third, a new repeat count.
void seekAround(ombrel_song* song, double length, const uint8_t* data, int tracks, bool levels) {
    for (int i = 0; i < 4; ++i) {
        // Within a tenth beyond the length (fmod is exact: never below 0).
        const double chosen = 20.0 * (data[2 + 2 * i] | (data[3 + 2 * i] << 8));
        const double target = length > 0.0 ? std::fmod(chosen, length * 1.1) : chosen;
        const ombrel_status sought = ombrel_seek(song, target);
        require(sought == OMBREL_OK || sought == OMBREL_ENDED);
        const std::vector<int16_t> after = renderSome(song, tracks, levels);
        if (i == 1) {
            // The same seek again, now rendered as float: the same frames.
            require(ombrel_seek(song, target) == sought);
            std::vector<float> floats(after.size() + 2);
            size_t got = 0;
            size_t at = 0;
            while (at < after.size() / 2 &&
                   ombrel_render_f32(song, floats.data() + 2 * at, after.size() / 2 - at, &got) == OMBREL_OK) {
                at += got;
            }
            require(at == after.size() / 2);
            for (size_t k = 0; k < after.size(); ++k) {
                require(floats[k] == static_cast<float>(after[k]) / 32768.0f);
            }
        }
        if (i == 2) {
            // A new repeat count, by its function or by its key.
            const int repeats = (data[1] / 4) % 3;
            require((data[1] & 0x80 ? ombrel_set_int(song, OMBREL_KEY_REPEATS, repeats)
                                    : ombrel_set_repeats(song, repeats)) == OMBREL_OK);
            int64_t value = -2;
            require(ombrel_get_int(song, OMBREL_KEY_REPEATS, &value) == OMBREL_OK && value == repeats);
        }
    }
}

// A jump to the position the input chooses: at the time the song's flow
// first reaches it, within the first pass, with the frames of a seek there;
// a position never reached refused (and nothing changed), one outside the
// order list refused.
void checkJump(ombrel_song* song, const ombrel_info& info, uint8_t choice, bool levels) {
    double ms = -5.0;
    require(ombrel_position_time(song, info.positions, OMBREL_ANY_ROW, &ms) == OMBREL_ERROR_ARGUMENT && ms == -5.0);
    require(ombrel_jump(song, info.positions, OMBREL_ANY_ROW) == OMBREL_ERROR_ARGUMENT);
    if (info.positions == 0) {
        return;
    }
    const int position = choice % info.positions;
    const ombrel_status found = ombrel_position_time(song, position, OMBREL_ANY_ROW, &ms);
    if (found == OMBREL_ERROR_NOT_REACHED) {
        require(ms == -5.0 && ombrel_jump(song, position, OMBREL_ANY_ROW) == OMBREL_ERROR_NOT_REACHED);
        return;
    }
    ombrel_end end;
    require(found == OMBREL_OK && ombrel_get_end(song, &end) == OMBREL_OK && ms >= 0.0 && ms < end.end_ms);
    // The jump is the seek to that time: the same status (OK, or ENDED
    // where that seek ends the song) and the same frames.
    const ombrel_status jumpedTo = ombrel_jump(song, position, OMBREL_ANY_ROW);
    require(jumpedTo == OMBREL_OK || jumpedTo == OMBREL_ENDED);
    const std::vector<int16_t> jumped = renderSome(song, info.tracks, levels);
    require(ombrel_seek(song, ms) == jumpedTo);
    require(renderSome(song, info.tracks, levels) == jumped);
}

} // namespace

namespace {
constexpr ombrel::fuzz::InputLayout kLayout{10, false};
} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return ombrel::fuzz::mutateInput(data, size, maxSize, seed, kLayout, LLVMFuzzerMutate);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize,
                                            uint8_t* out, size_t maxOutSize, unsigned int seed) {
    return ombrel::fuzz::crossOverInputs(a, aSize, b, bSize, out, maxOutSize, seed, kLayout);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) {
        return 0;
    }
    ombrel_settings settings;
    ombrel_settings_init(&settings);
    settings.rate = kRates[data[0] % 8];
    settings.repeats = data[1] % 4 == 3 ? OMBREL_REPEAT_FOREVER : data[1] % 4;

    ombrel_song* song = nullptr;
    char reason[128];
    const ombrel_status opened = ombrel_open_memory(data + 10, size - 10, &settings, &song, reason, sizeof reason);
    if (opened != OMBREL_OK) {
        require(song == nullptr && reason[0] != '\0' && opened < 0);
        return 0;
    }
    ombrel_info info;
    require(ombrel_get_info(song, &info) == OMBREL_OK && info.title != nullptr);
    for (int i = 0; i < info.instruments; ++i) {
        ombrel_instrument instrument;
        require(ombrel_get_instrument(song, i, &instrument) == OMBREL_OK && instrument.name != nullptr);
    }
    const double length = ombrel_length_ms(song);
    require(settings.repeats < 0 ? length == -1.0 : length >= 0.0);
    checkKeys(song, settings);
    checkWritten(song, info);
    checkEnd(song, info.positions, settings, length);
    // Levels measured for the inputs that ask (bit 7 of the rate byte).
    const bool levels = (data[0] & 0x80) != 0;
    require(ombrel_set_int(song, OMBREL_KEY_LEVELS, levels ? 1 : 0) == OMBREL_OK);
    // What the probe says of an image that opens.
    ombrel_content content = OMBREL_CONTENT_NONE;
    require(ombrel_probe(data + 10, size - 10, &content) == OMBREL_OK &&
            content == (info.packed ? OMBREL_CONTENT_PACKED : OMBREL_CONTENT_MODULE));

    renderSome(song, info.tracks, levels);
    // Seeking to +infinity ends a song with an end; one that repeats for
    // ever refuses it and plays on where it was.
    ombrel_position before;
    ombrel_position after;
    require(ombrel_get_position(song, &before) == OMBREL_OK);
    const ombrel_status far = ombrel_seek(song, std::numeric_limits<double>::infinity());
    require(ombrel_get_position(song, &after) == OMBREL_OK);
    require(settings.repeats < 0 ? far == OMBREL_ERROR_TOO_FAR && after.frames == before.frames &&
                                       after.time_ms == before.time_ms
                                 : far == OMBREL_ENDED && ombrel_ended(song) == 1);
    seekAround(song, length, data, info.tracks, levels);
    checkJump(song, info, data[5], levels);
    // The listener's controls, then what they give.
    setControls(song, info.tracks, data + 6);
    renderSome(song, info.tracks, levels);
    ombrel_close(song);
    return 0;
}
