// SPDX-License-Identifier: MIT
// The C API: plain C over the playback session. No exception leaves it.

#include "ombrel/ombrel.h"

#include "session/ContentProbe.h"
#include "session/Session.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The opaque handle C callers hold by pointer. The session lives inside it by value, so both are
// created and destroyed together.
struct ombrel_song {
    explicit ombrel_song(const ombrel::Session::Settings& settings) : session(settings) {}
    ombrel::Session session;
};

namespace {

using ombrel::OpenStatus;
using ombrel::Session;

// Copies text into the caller's buffer, cut to fit and closed with a NUL: with size 4, "no data"
// becomes "no " plus the NUL. A null buffer or size 0 means no reason is wanted; that check also
// keeps size - 1 from wrapping around.
void giveReason(char* reason, size_t size, const std::string& text) {
    if (reason == nullptr || size == 0) {
        return;
    }
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(reason, text.data(), n);
    reason[n] = '\0';
}

// There is no default case, so a compiler that checks enum switches can point out an unmapped
// OpenStatus. A value outside the enumerators ends as the format error.
ombrel_status statusOf(OpenStatus status) {
    switch (status) {
    case OpenStatus::Ok: return OMBREL_OK;
    case OpenStatus::Unreadable: return OMBREL_ERROR_READ;
    case OpenStatus::NotPlayable: return OMBREL_ERROR_FORMAT;
    case OpenStatus::TooManyTracks: return OMBREL_ERROR_UNSUPPORTED;
    case OpenStatus::TooLarge: return OMBREL_ERROR_TOO_LARGE;
    case OpenStatus::OutOfMemory: return OMBREL_ERROR_MEMORY;
    }
    return OMBREL_ERROR_FORMAT;
}

// The settings, checked; false for values out of range.
bool sessionSettings(const ombrel_settings* given, Session::Settings& settings, std::string& reason) {
    // The caller's struct replaces the defaults as a whole, not field by field. Null means all
    // defaults; a caller who sets only some fields has to run ombrel_settings_init first.
    ombrel_settings s;
    ombrel_settings_init(&s);
    if (given != nullptr) {
        s = *given;
    }
    // The limits in the message are written out by hand and have to follow any change to
    // Session::rateSupported.
    if (!Session::rateSupported(s.rate)) {
        reason = "the rate " + std::to_string(s.rate) + " Hz is outside 8000..192000 Hz";
        return false;
    }
    if (s.repeats < OMBREL_REPEAT_FOREVER) {
        reason = "the repeat count " + std::to_string(s.repeats) + " is below -1";
        return false;
    }
    // Written only after both checks have passed, so a refusal leaves settings untouched.
    settings.rate = s.rate;
    settings.repeats = s.repeats;
    settings.maxModuleBytes = s.max_module_bytes;
    return true;
}

// The common path of both open functions; `open` receives the fresh session and a string for the
// reason. *song is cleared before anything can fail and set only on success, so a caller can tell
// a usable handle by its not being null.
template <class Open>
ombrel_status openWith(const ombrel_settings* given, ombrel_song** song, char* reason, size_t reasonSize,
                       Open open) {
    if (song == nullptr) {
        giveReason(reason, reasonSize, "no place for the song handle");
        return OMBREL_ERROR_ARGUMENT;
    }
    *song = nullptr;
    std::string why;
    try {
        Session::Settings settings;
        if (!sessionSettings(given, settings, why)) {
            giveReason(reason, reasonSize, why);
            return OMBREL_ERROR_ARGUMENT;
        }
        // The unique_ptr owns the handle until release(), so a failed open or an exception
        // destroys the half-opened session.
        auto handle = std::make_unique<ombrel_song>(settings);
        const ombrel_status status = statusOf(open(handle->session, why));
        if (status != OMBREL_OK) {
            giveReason(reason, reasonSize, why);
            return status;
        }
        *song = handle.release();
        return OMBREL_OK;
    } catch (...) {
        // Allocation is all that throws here.
        giveReason(reason, reasonSize, "out of memory");
        return OMBREL_ERROR_MEMORY;
    }
}

// Copies a text with its NUL, when it fits; false (nothing written) when not.
bool giveText(char* text, size_t size, const std::string& value) {
    if (text == nullptr || value.size() >= size) {
        return false;
    }
    std::memcpy(text, value.c_str(), value.size() + 1);
    return true;
}

ombrel::WrittenCell writtenCellOf(const ombrel_cell& c) {
    ombrel::WrittenCell w;
    w.note = c.note;
    w.period = c.period;
    w.instrument = c.instrument;
    w.volume = c.volume;
    w.effect = c.effect;
    w.param = c.param;
    return w;
}

ombrel_cell cellOf(const ombrel::WrittenCell& w) {
    ombrel_cell c;
    c.note = w.note;
    c.period = w.period;
    c.instrument = w.instrument;
    c.volume = w.volume;
    c.effect = w.effect;
    c.param = w.param;
    return c;
}

// The cells of a row's tracks first .. first + count - 1, or false when
// they are not all there.
bool writtenCells(const ombrel_song* song, int pattern, int row, int first, int count,
                  std::vector<ombrel::WrittenCell>& cells) {
    if (song == nullptr || count < 1) {
        return false;
    }
    const ombrel::WrittenSong written = song->session.written();
    if (first < 0 || count > written.tracks(pattern) - first) {
        return false;
    }
    cells.resize(static_cast<size_t>(count));
    for (int t = 0; t < count; ++t) {
        if (!written.cell(pattern, row, first + t, cells[static_cast<size_t>(t)])) {
            return false;
        }
    }
    return true;
}

// Whether an order position, and a row of its pattern or OMBREL_ANY_ROW,
// are the song's.
bool rowOfPosition(const ombrel_song& song, int position, int row) {
    const ombrel::WrittenSong written = song.session.written();
    const int pattern = written.patternAt(position);
    return pattern >= 0 && row >= OMBREL_ANY_ROW && row < written.rows(pattern);
}

// A control of the mix set by its key in range, or false.
template <class Set>
ombrel_status setControl(int64_t value, int64_t lowest, int64_t highest, Set set) {
    if (value < lowest || value > highest) {
        return OMBREL_ERROR_ARGUMENT;
    }
    try {
        set(static_cast<int32_t>(value));
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
    return OMBREL_OK;
}

// A track's mute or solo (on 0 or 1) for a track of the song.
ombrel_status setTrackControl(ombrel_song* song, int track, int on, void (Session::*set)(int32_t, bool)) {
    if (song == nullptr || track < 0 || track >= song->session.details().tracks || (on != 0 && on != 1)) {
        return OMBREL_ERROR_ARGUMENT;
    }
    try {
        (song->session.*set)(track, on == 1);
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
    return OMBREL_OK;
}

// One body for both sample types; the type of `out` picks the render overload. `rendered` is
// optional and zeroed first, so the error returns also leave a count of 0.
template <class Sample>
ombrel_status renderInto(ombrel_song* song, Sample* out, size_t frames, size_t* rendered) {
    if (rendered != nullptr) {
        *rendered = 0;
    }
    if (song == nullptr || out == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    // Asking for nothing has to return here: further down, a count of 0 means the song has ended.
    if (frames == 0) {
        return OMBREL_OK;
    }
    const size_t got = song->session.render(out, frames);
    if (rendered != nullptr) {
        *rendered = got;
    }
    // A short count is still a success. If 512 frames are asked for and 100 come back, the result
    // is OMBREL_OK with 100; only a call that gets none returns OMBREL_ENDED.
    return got > 0 ? OMBREL_OK : OMBREL_ENDED;
}

// The number a caller passed as a key. A C caller may pass any int (a key
// of a later library, say), but in C++ an ombrel_key outside the values it
// names has no defined value: its bytes are read as the int they are.
int keyNumber(const ombrel_key& key) {
    static_assert(sizeof(ombrel_key) == sizeof(int));
    int number;
    std::memcpy(&number, &key, sizeof number);
    return number;
}

} // namespace

extern "C" {

int ombrel_version(void) { return OMBREL_VERSION; }

const char* ombrel_version_string(void) { return OMBREL_VERSION_STRING; }

const char* ombrel_status_message(int status) {
    switch (status) {
    case OMBREL_OK: return "success";
    case OMBREL_ENDED: return "the song has ended";
    case OMBREL_ERROR_ARGUMENT: return "invalid argument";
    case OMBREL_ERROR_READ: return "the file cannot be read";
    case OMBREL_ERROR_FORMAT: return "not a playable DTM module";
    case OMBREL_ERROR_UNSUPPORTED: return "the module has more than 32 tracks";
    case OMBREL_ERROR_TOO_LARGE: return "the module is too large";
    case OMBREL_ERROR_MEMORY: return "out of memory";
    case OMBREL_ERROR_TOO_FAR: return "the seek target lies more than 24 hours into a song that repeats for ever";
    case OMBREL_ERROR_NOT_REACHED: return "the song never reaches that position";
    }
    return "unknown status";
}

ombrel_status ombrel_probe(const void* data, size_t size, ombrel_content* content) {
    if (content == nullptr || (data == nullptr && size > 0)) {
        return OMBREL_ERROR_ARGUMENT;
    }
    switch (ombrel::probeContent(static_cast<const uint8_t*>(data), size)) {
    case ombrel::Content::Module: *content = OMBREL_CONTENT_MODULE; break;
    case ombrel::Content::Packed: *content = OMBREL_CONTENT_PACKED; break;
    case ombrel::Content::None: *content = OMBREL_CONTENT_NONE; break;
    }
    return OMBREL_OK;
}

// openWith relies on these values when it is given no settings, so a field added to the struct
// needs its default here.
void ombrel_settings_init(ombrel_settings* settings) {
    if (settings == nullptr) {
        return;
    }
    settings->rate = OMBREL_DEFAULT_RATE;
    settings->repeats = 0;
    settings->max_module_bytes = 0;
}

ombrel_status ombrel_open_memory(const void* data, size_t size, const ombrel_settings* settings, ombrel_song** song,
                                 char* reason, size_t reason_size) {
    // Null with size 0 is let through, and session.open decides about the empty input.
    if (data == nullptr && size > 0) {
        // This return bypasses openWith, so the handle has to be cleared here as well.
        if (song != nullptr) {
            *song = nullptr;
        }
        giveReason(reason, reason_size, "no data");
        return OMBREL_ERROR_ARGUMENT;
    }
    // Capturing by reference is fine because openWith calls the lambda before it returns.
    return openWith(settings, song, reason, reason_size, [&](Session& session, std::string& why) {
        return session.open(static_cast<const uint8_t*>(data), size, why);
    });
}

ombrel_status ombrel_open_file(const char* path, const ombrel_settings* settings, ombrel_song** song, char* reason,
                               size_t reason_size) {
    if (path == nullptr) {
        if (song != nullptr) {
            *song = nullptr;
        }
        giveReason(reason, reason_size, "no file name");
        return OMBREL_ERROR_ARGUMENT;
    }
    return openWith(settings, song, reason, reason_size,
                    [&](Session& session, std::string& why) { return session.openFile(path, why); });
}

// Deleting null does nothing. Strings handed out by the info calls must not be used after this.
void ombrel_close(ombrel_song* song) { delete song; }

ombrel_status ombrel_get_info(const ombrel_song* song, ombrel_info* info) {
    if (song == nullptr || info == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    const ombrel::SongDetails& d = song->session.details();
    // The text is not copied: the pointer refers to the session's own string.
    info->title = d.title.c_str();
    info->tracks = d.tracks;
    info->positions = d.positions;
    info->restart_position = d.restartPosition;
    info->patterns = d.patterns;
    info->instruments = static_cast<int>(d.instruments.size());
    info->speed = d.speed;
    info->tempo = d.tempo;
    info->panoramic = d.panoramic ? 1 : 0;
    info->packed = d.packed ? 1 : 0;
    // Only the exact text "2.04" selects the newer format; anything else is reported as classic.
    info->cell_format = d.cellFormat == "2.04" ? OMBREL_CELLS_2_04 : OMBREL_CELLS_CLASSIC;
    return OMBREL_OK;
}

ombrel_status ombrel_get_instrument(const ombrel_song* song, int index, ombrel_instrument* instrument) {
    if (song == nullptr || instrument == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    const auto& all = song->session.details().instruments;
    // Valid indexes run from 0 to info->instruments - 1. Negatives are caught before the cast to
    // unsigned.
    if (index < 0 || static_cast<size_t>(index) >= all.size()) {
        return OMBREL_ERROR_ARGUMENT;
    }
    const ombrel::InstrumentDetails& in = all[static_cast<size_t>(index)];
    instrument->name = in.name.c_str();
    instrument->length_bytes = in.lengthBytes;
    instrument->bits = in.bits;
    instrument->stereo = in.stereo ? 1 : 0;
    instrument->loop_start = in.loopStart;
    instrument->loop_length = in.loopLength;
    instrument->volume = in.volume;
    instrument->finetune = in.finetune;
    instrument->sample_rate = in.sampleRate;
    return OMBREL_OK;
}

ombrel_status ombrel_get_order(const ombrel_song* song, int position, int* pattern) {
    if (song == nullptr || pattern == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    const int number = song->session.written().patternAt(position);
    if (number < 0) {
        return OMBREL_ERROR_ARGUMENT;
    }
    *pattern = number;
    return OMBREL_OK;
}

ombrel_status ombrel_get_pattern_rows(const ombrel_song* song, int pattern, int* rows) {
    if (song == nullptr || rows == nullptr || pattern < 0 || pattern >= OMBREL_PATTERNS) {
        return OMBREL_ERROR_ARGUMENT;
    }
    *rows = song->session.written().rows(pattern);
    return OMBREL_OK;
}

ombrel_status ombrel_get_cells(const ombrel_song* song, int pattern, int row, int first_track, int count,
                               ombrel_cell* cells) {
    if (cells == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    try {
        std::vector<ombrel::WrittenCell> written;
        if (!writtenCells(song, pattern, row, first_track, count, written)) {
            return OMBREL_ERROR_ARGUMENT;
        }
        for (size_t t = 0; t < written.size(); ++t) {
            cells[t] = cellOf(written[t]);
        }
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
    return OMBREL_OK;
}

ombrel_status ombrel_note_name(int note, char* text, size_t size) {
    if (note < 0 || note > ombrel::kHighestNote) {
        return OMBREL_ERROR_ARGUMENT;
    }
    return giveText(text, size, ombrel::noteName(note)) ? OMBREL_OK : OMBREL_ERROR_ARGUMENT;
}

ombrel_status ombrel_format_cell(const ombrel_cell* cell, char* text, size_t size) {
    if (cell == nullptr || !ombrel::cellInRange(writtenCellOf(*cell))) {
        return OMBREL_ERROR_ARGUMENT;
    }
    try {
        return giveText(text, size, ombrel::cellText(writtenCellOf(*cell))) ? OMBREL_OK : OMBREL_ERROR_ARGUMENT;
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
}

ombrel_status ombrel_format_row(const ombrel_song* song, int pattern, int row, int first_track, int count,
                                char* text, size_t size) {
    if (text == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    try {
        std::vector<ombrel::WrittenCell> written;
        if (!writtenCells(song, pattern, row, first_track, count, written)) {
            return OMBREL_ERROR_ARGUMENT;
        }
        return giveText(text, size, ombrel::rowText(written.data(), count)) ? OMBREL_OK : OMBREL_ERROR_ARGUMENT;
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
}

// The negative result stands for "unknown" or a null handle, which keeps it apart from a real
// length of 0.
double ombrel_length_ms(const ombrel_song* song) {
    if (song == nullptr || !song->session.lengthKnown()) {
        return -1.0;
    }
    return song->session.lengthMs();
}

ombrel_status ombrel_get_end(const ombrel_song* song, ombrel_end* end) {
    if (song == nullptr || end == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    try {
        const ombrel::SongMap::Ending& e = song->session.ending();
        ombrel_end out;
        switch (e.kind) {
        case ombrel::SongEndKind::None: out.kind = OMBREL_END_NOTHING; break;
        case ombrel::SongEndKind::PastLastPosition: out.kind = OMBREL_END_PAST_LAST; break;
        case ombrel::SongEndKind::ComesBack: out.kind = OMBREL_END_COMES_BACK; break;
        case ombrel::SongEndKind::RepeatsForEver: out.kind = OMBREL_END_REPEATS; break;
        case ombrel::SongEndKind::Cut: out.kind = OMBREL_END_CUT; break;
        }
        out.position = e.position;
        out.row = e.row;
        out.first_ms = e.firstMs;
        out.end_ms = e.endMs;
        *end = out;
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
    return OMBREL_OK;
}

int ombrel_rate(const ombrel_song* song) { return song == nullptr ? 0 : song->session.rate(); }

ombrel_status ombrel_render_s16(ombrel_song* song, int16_t* out, size_t frames, size_t* rendered) {
    return renderInto(song, out, frames, rendered);
}

ombrel_status ombrel_render_f32(ombrel_song* song, float* out, size_t frames, size_t* rendered) {
    return renderInto(song, out, frames, rendered);
}

// A null handle counts as ended, so a loop that renders until the end stops at once.
int ombrel_ended(const ombrel_song* song) { return song == nullptr || song->session.ended() ? 1 : 0; }

ombrel_status ombrel_seek(ombrel_song* song, double ms) {
    if (song == nullptr || !(ms >= 0.0)) {
        return OMBREL_ERROR_ARGUMENT;
    }
    if (song->session.seekRefused(ms)) {
        return OMBREL_ERROR_TOO_FAR;
    }
    try {
        song->session.seek(ms);
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
    return song->session.ended() ? OMBREL_ENDED : OMBREL_OK;
}

ombrel_status ombrel_get_position(const ombrel_song* song, ombrel_position* position) {
    if (song == nullptr || position == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    const Session::Position p = song->session.position();
    position->time_ms = p.timeMs;
    position->frames = p.frames;
    position->order = p.order;
    position->pattern = p.pattern;
    position->row = p.row;
    position->repeat = p.repeat;
    return OMBREL_OK;
}

ombrel_status ombrel_set_repeats(ombrel_song* song, int repeats) {
    // The same lower bound as in sessionSettings, so opening and changing later accept the same
    // counts.
    if (song == nullptr || repeats < OMBREL_REPEAT_FOREVER) {
        return OMBREL_ERROR_ARGUMENT;
    }
    try {
        song->session.setRepeats(repeats);
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
    return OMBREL_OK;
}

ombrel_status ombrel_get_tracks(const ombrel_song* song, int first_track, int count, ombrel_track* tracks) {
    if (song == nullptr || tracks == nullptr || count < 1 || first_track < 0 ||
        count > song->session.details().tracks - first_track) {
        return OMBREL_ERROR_ARGUMENT;
    }
    const Session::Controls& controls = song->session.controls();
    for (int i = 0; i < count; ++i) {
        const int t = first_track + i;
        const ombrel::TrackNow& now = song->session.track(t);
        ombrel_track& out = tracks[i];
        out.note = now.note;
        out.period = now.period;
        out.instrument = now.instrument;
        out.volume = now.volume;
        out.pan = now.pan;
        out.effect = now.effect;
        out.param = now.param;
        out.sounding = now.sounding ? 1 : 0;
        out.level_left = now.levelLeft;
        out.level_right = now.levelRight;
        out.muted = static_cast<int>(controls.muted >> t & 1);
        out.soloed = static_cast<int>(controls.soloed >> t & 1);
        out.heard = static_cast<int>(controls.heard() >> t & 1);
    }
    return OMBREL_OK;
}

ombrel_status ombrel_get_timing(const ombrel_song* song, int* speed, int* tempo) {
    if (song == nullptr || speed == nullptr || tempo == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    *speed = song->session.timing().speed;
    *tempo = song->session.timing().tempo;
    return OMBREL_OK;
}

ombrel_status ombrel_mute_track(ombrel_song* song, int track, int muted) {
    return setTrackControl(song, track, muted, &Session::setTrackMuted);
}

ombrel_status ombrel_solo_track(ombrel_song* song, int track, int soloed) {
    return setTrackControl(song, track, soloed, &Session::setTrackSoloed);
}

ombrel_status ombrel_position_time(const ombrel_song* song, int position, int row, double* ms) {
    if (song == nullptr || ms == nullptr || !rowOfPosition(*song, position, row)) {
        return OMBREL_ERROR_ARGUMENT;
    }
    try {
        const std::optional<double> first = song->session.firstReachMs(position, row);
        if (!first) {
            return OMBREL_ERROR_NOT_REACHED;
        }
        *ms = *first;
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
    return OMBREL_OK;
}

ombrel_status ombrel_jump(ombrel_song* song, int position, int row) {
    if (song == nullptr || !rowOfPosition(*song, position, row)) {
        return OMBREL_ERROR_ARGUMENT;
    }
    try {
        if (!song->session.jump(position, row)) {
            return OMBREL_ERROR_NOT_REACHED;
        }
    } catch (...) {
        return OMBREL_ERROR_MEMORY;
    }
    return song->session.ended() ? OMBREL_ENDED : OMBREL_OK;
}

ombrel_status ombrel_set_int(ombrel_song* song, ombrel_key key, int64_t value) {
    if (song == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    switch (keyNumber(key)) {
    case OMBREL_KEY_REPEATS:
        if (value < OMBREL_REPEAT_FOREVER || value > INT32_MAX) {
            return OMBREL_ERROR_ARGUMENT;
        }
        return ombrel_set_repeats(song, static_cast<int>(value));
    case OMBREL_KEY_RATE:
        break; // fixed when the song opens
    case OMBREL_KEY_LEVELS:
        return setControl(value, 0, 1, [&](int32_t on) { song->session.setLevelsMeasured(on == 1); });
    case OMBREL_KEY_SEPARATION:
        return setControl(value, OMBREL_MIN_SEPARATION, OMBREL_MAX_SEPARATION,
                          [&](int32_t percent) { song->session.setStereoSeparation(percent); });
    case OMBREL_KEY_GAIN:
        return setControl(value, OMBREL_MIN_GAIN_HALF_DB, OMBREL_MAX_GAIN_HALF_DB,
                          [&](int32_t steps) { song->session.setGainSteps(steps); });
    }
    return OMBREL_ERROR_ARGUMENT;
}

ombrel_status ombrel_get_int(const ombrel_song* song, ombrel_key key, int64_t* value) {
    if (song == nullptr || value == nullptr) {
        return OMBREL_ERROR_ARGUMENT;
    }
    switch (keyNumber(key)) {
    case OMBREL_KEY_REPEATS: *value = song->session.repeats(); return OMBREL_OK;
    case OMBREL_KEY_RATE: *value = song->session.rate(); return OMBREL_OK;
    case OMBREL_KEY_LEVELS: *value = song->session.controls().levels ? 1 : 0; return OMBREL_OK;
    case OMBREL_KEY_SEPARATION: *value = song->session.controls().separation; return OMBREL_OK;
    case OMBREL_KEY_GAIN: *value = song->session.controls().gainSteps; return OMBREL_OK;
    }
    return OMBREL_ERROR_ARGUMENT;
}

} // extern "C"
