/* SPDX-License-Identifier: MIT */
/*
 * libombrel: plays DTM modules (the chunked tracker format of the Atari
 * Falcon's Digital Tracker, also when packed with Pack-Ice 2.4).
 *
 * A song handle holds one module and one engine. Open it from memory or a
 * file, read its details and length, render interleaved stereo frames
 * (16-bit or 32-bit float) at the rate it was opened with, seek, and ask
 * where the song stands. At 44100 Hz the 16-bit frames are exactly those of
 * the Ombrel media-player plug-in and of `ombrel render`.
 *
 * Plain C99. Every function returns a status (or a value documented below)
 * and never throws; the library keeps no global state, so separate handles
 * may be used on separate threads at the same time. One handle must not be
 * used by two threads at once.
 *
 * How the library grows without breaking a program: a program built
 * against the header of any 1.x release runs unchanged, without a rebuild,
 * on the library of any later 1.x release (libombrel.so.1). So:
 *
 * - A function, once released, keeps its name, parameters and meaning. The
 *   functions each release adds sit under a symbol version node of their
 *   own: OMBREL_1 holds those of 1.0 and 1.1, OMBREL_1.2 those added in
 *   1.2, and so on; each added one says "Since 1.N." below. A program
 *   that calls one needs a library of that release or later
 *   (ombrel_version() tells at run time).
 * - The structures passed to the library or filled in by it
 *   (ombrel_settings, ombrel_info, ombrel_instrument, ombrel_position) keep
 *   their size and layout. New settings come as keys (ombrel_key, set and
 *   read with ombrel_set_int and ombrel_get_int on an open song); new
 *   details through new functions and new structures.
 * - The values of ombrel_status and ombrel_key are appended, never
 *   renumbered or reused: a new error takes the next negative number not
 *   yet given, a new key the next positive one. A caller treats any
 *   negative status, known to it or not, as an error and any other as
 *   none; a key the library does not know is refused with
 *   OMBREL_ERROR_ARGUMENT and changes nothing.
 *
 * Minimal use:
 *
 *     ombrel_song *song;
 *     char why[256];
 *     if (ombrel_open_file("song.dtm", NULL, &song, why, sizeof why) != OMBREL_OK) {
 *         fprintf(stderr, "song.dtm: %s\n", why);
 *         return 1;
 *     }
 *     int16_t pcm[2 * 1024];
 *     size_t got;
 *     while (ombrel_render_s16(song, pcm, 1024, &got) == OMBREL_OK)
 *         fwrite(pcm, 4, got, stdout);
 *     ombrel_close(song);
 */
#ifndef OMBREL_OMBREL_H
#define OMBREL_OMBREL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* The DLL exports what its module definition lists (made from the symbol
 * versions' list); nothing is marked in the objects, so that a program
 * linked with the static library exports nothing of it. */
#define OMBREL_API
#elif defined(__GNUC__) && defined(OMBREL_BUILDING_LIBRARY)
#define OMBREL_API __attribute__((visibility("default")))
#else
#define OMBREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- Version --------------------------------------------------------------- */

#define OMBREL_VERSION_MAJOR 1
#define OMBREL_VERSION_MINOR 2
#define OMBREL_VERSION_PATCH 0
#define OMBREL_VERSION_STRING "1.2.0"
/* major * 10000 + minor * 100 + patch, as OMBREL_VERSION below. */
#define OMBREL_VERSION (OMBREL_VERSION_MAJOR * 10000 + OMBREL_VERSION_MINOR * 100 + OMBREL_VERSION_PATCH)

/* The version of the library linked at run time: OMBREL_VERSION's number
 * and OMBREL_VERSION_STRING's text (static storage). */
OMBREL_API int ombrel_version(void);
OMBREL_API const char *ombrel_version_string(void);

/* --- Status codes ---------------------------------------------------------- */

/* Values are appended, never renumbered (see the top of this header): a
 * negative one is an error, whether this header knows it or not. */
typedef enum ombrel_status {
    OMBREL_OK = 0,
    /* Not an error: the song has ended, nothing more was rendered. */
    OMBREL_ENDED = 1,
    /* A null pointer or a value outside its range was passed; nothing
     * changed. */
    OMBREL_ERROR_ARGUMENT = -1,
    /* The file cannot be read (missing, a folder, no permission, ...). */
    OMBREL_ERROR_READ = -2,
    /* Not a module, or a damaged or truncated one. */
    OMBREL_ERROR_FORMAT = -3,
    /* A module the engine cannot play: more than 32 tracks. */
    OMBREL_ERROR_UNSUPPORTED = -4,
    /* The module is larger than the size limit (settings.max_module_bytes). */
    OMBREL_ERROR_TOO_LARGE = -5,
    /* Memory ran out; nothing changed. */
    OMBREL_ERROR_MEMORY = -6,
    /* A seek more than 24 hours of song time into a song that repeats for
     * ever (a seek costs time in proportion to its target); nothing
     * changed. Since 1.2. */
    OMBREL_ERROR_TOO_FAR = -7,
    /* The song's flow never reaches that order position (or that row of
     * it) on its first pass: a jump there or the question when is refused;
     * nothing changed. Since 1.2. */
    OMBREL_ERROR_NOT_REACHED = -8
} ombrel_status;

/* A fixed English text for every ombrel_status value (static storage), "unknown
 * status" for a value that is none. */
OMBREL_API const char *ombrel_status_message(int status);

/* --- What a file holds ---------------------------------------------------- */

/* The bytes ombrel_probe needs: a file's first 12. A file shorter than
 * that, given whole, holds neither a module (at least 22 bytes) nor a
 * packed image (at least 13). */
#define OMBREL_PROBE_BYTES 12

/* What a file holds, by its first bytes. Since 1.2. */
typedef enum ombrel_content {
    /* Neither of the two below. */
    OMBREL_CONTENT_NONE = 0,
    /* A DTM module: "D.T." and a first chunk length other than 0. */
    OMBREL_CONTENT_MODULE = 1,
    /* A Pack-Ice image whose header could be true: "ICE!", a packed length
     * (bytes 4..7, big-endian) above 12 and an unpacked length (bytes
     * 8..11) from 1 to 2^31 - 1 that a stream of the packed length can
     * give. Pack-Ice packs any file: whether this one holds a module shows
     * when it is opened. */
    OMBREL_CONTENT_PACKED = 2
} ombrel_content;

/* What a file holds, from its first `size` bytes: OMBREL_PROBE_BYTES are
 * enough (more are not looked at), fewer only for a file that short, given
 * whole. Nothing is opened or allocated: for a folder search or a media
 * framework's type finder, before the file is read whole. Returns OMBREL_OK
 * with *content set, or OMBREL_ERROR_ARGUMENT (content NULL, or data NULL
 * with a size) leaving *content as it was. Since 1.2. */
OMBREL_API ombrel_status ombrel_probe(const void *data, size_t size, ombrel_content *content);

/* --- Opening a song -------------------------------------------------------- */

typedef struct ombrel_song ombrel_song;

#define OMBREL_DEFAULT_RATE 44100
#define OMBREL_MIN_RATE 8000
#define OMBREL_MAX_RATE 192000
/* Repeat the song's loop for ever (settings.repeats). */
#define OMBREL_REPEAT_FOREVER (-1)

/* The settings an open needs. This structure keeps its size for ever:
 * settings added later are keys (ombrel_set_int). */
typedef struct ombrel_settings {
    /* Output rate in Hz, OMBREL_MIN_RATE..OMBREL_MAX_RATE. */
    int rate;
    /* How many more times the song plays its loop when its end comes:
     * 0 ends it there (as the plug-in does), N plays the loop N more times,
     * OMBREL_REPEAT_FOREVER never ends. */
    int repeats;
    /* Largest module (after unpacking) accepted, in bytes; 0 means the
     * library's default (64 MiB, far above any real module). */
    size_t max_module_bytes;
} ombrel_settings;

/* Fills in the defaults: 44100 Hz, no repeats, the default size limit. */
OMBREL_API void ombrel_settings_init(ombrel_settings *settings);

/* Opens a song from a module image in memory, packed or not. The image is
 * read during the call only: the caller may free it as soon as the call
 * returns. settings may be NULL (the defaults). On success *song receives a
 * new handle, which the caller closes with ombrel_close. On failure *song
 * receives NULL and, when reason is not NULL, reason receives a one-line,
 * NUL-terminated text saying why (cut to reason_size bytes).
 * Returns OMBREL_OK, OMBREL_ERROR_ARGUMENT (song NULL, data NULL with a
 * size, a rate or repeat count out of range), OMBREL_ERROR_FORMAT (also for
 * size 0), OMBREL_ERROR_UNSUPPORTED, OMBREL_ERROR_TOO_LARGE or
 * OMBREL_ERROR_MEMORY. */
OMBREL_API ombrel_status ombrel_open_memory(const void *data, size_t size, const ombrel_settings *settings,
                                            ombrel_song **song, char *reason, size_t reason_size);

/* The same for a file, read whole during the call. The path is UTF-8 on
 * every system (on Windows the file is opened by its UTF-16 name, so any
 * name opens, whatever the system's code page). Also returns
 * OMBREL_ERROR_READ. */
OMBREL_API ombrel_status ombrel_open_file(const char *path, const ombrel_settings *settings, ombrel_song **song,
                                          char *reason, size_t reason_size);

/* Frees the handle and everything it holds. NULL is allowed. */
OMBREL_API void ombrel_close(ombrel_song *song);

/* --- What the song is ------------------------------------------------------ */

typedef enum ombrel_cell_format {
    OMBREL_CELLS_CLASSIC = 0, /* four-byte cells */
    OMBREL_CELLS_2_04 = 1     /* Digital Tracker 2.04 cells */
} ombrel_cell_format;

typedef struct ombrel_info {
    /* The module's title in UTF-8 (from its Latin-1 bytes), NUL-terminated;
     * owned by the handle, valid until ombrel_close. */
    const char *title;
    int tracks;
    int positions; /* entries of the order list */
    int restart_position;
    int patterns;
    int instruments;
    int speed; /* initial ticks per row */
    int tempo; /* initial tempo (125: 50 ticks per second) */
    int panoramic; /* 1: the module's own track pans are used */
    int packed;    /* 1: the image was packed with Pack-Ice */
    ombrel_cell_format cell_format;
} ombrel_info;

/* Fills *info. Returns OMBREL_OK or OMBREL_ERROR_ARGUMENT. */
OMBREL_API ombrel_status ombrel_get_info(const ombrel_song *song, ombrel_info *info);

typedef struct ombrel_instrument {
    /* UTF-8, NUL-terminated; owned by the handle, valid until ombrel_close. */
    const char *name;
    int length_bytes; /* sample data, all channels */
    int bits;         /* 8 or 16 */
    int stereo;       /* 1: two interleaved channels */
    int loop_start;   /* bytes */
    int loop_length;  /* bytes; 0: no loop */
    int volume;       /* 0..64 (larger values play as 64) */
    int finetune;     /* -8..7 */
    int sample_rate;  /* Hz at the reference note */
} ombrel_instrument;

/* Fills *instrument with instrument `index` (0 .. info.instruments - 1).
 * Returns OMBREL_OK or OMBREL_ERROR_ARGUMENT. */
OMBREL_API ombrel_status ombrel_get_instrument(const ombrel_song *song, int index, ombrel_instrument *instrument);

/* --- The song as written -------------------------------------------------- */

/* The order list's entries name patterns 0..OMBREL_PATTERNS - 1; those the
 * module has no cells for (it holds at most 128) have no rows. */
#define OMBREL_PATTERNS 256

/* The pattern at order position `position` (0 .. info.positions - 1) into
 * *pattern. Returns OMBREL_OK, or OMBREL_ERROR_ARGUMENT (song or pattern
 * NULL, a position outside the list) leaving *pattern as it was.
 * Since 1.2. */
OMBREL_API ombrel_status ombrel_get_order(const ombrel_song *song, int position, int *pattern);

/* The rows of pattern `pattern` (0 .. OMBREL_PATTERNS - 1) into *rows: 0
 * for a pattern without cells. Every row has info.tracks cells. Returns
 * OMBREL_OK, or OMBREL_ERROR_ARGUMENT (song or rows NULL, a pattern number
 * outside the range) leaving *rows as it was. Since 1.2. */
OMBREL_API ombrel_status ombrel_get_pattern_rows(const ombrel_song *song, int pattern, int *rows);

/* Notes are numbered 12 * octave + semitone + 1, semitone 0 for C to 11 for
 * B: as a 2.04 cell's octave and note (1 for C) give them, 12 * octave +
 * note (octave 1 note 1, period 3424, is C-1: 13; octave 4 note 1, period
 * 428, is C-4: 49; a cell's notes 13 to 15 go on into the next octave), up
 * to OMBREL_HIGHEST_NOTE (octave 15's note 15, D-16). 0 is no note. Classic
 * cells write a period: its note is the nearest in pitch of the engine's
 * period table (856 for C-3 down to 113 for B-5) and the octaves beyond it
 * (twice the period an octave lower, half of it an octave higher), a period
 * halfway between two going to the lower note. */
#define OMBREL_HIGHEST_NOTE 195

/* One pattern cell as the song writes it. Since 1.2. */
typedef struct ombrel_cell {
    int note;       /* the note, as above; 0: none */
    int period;     /* the period the engine plays it at; 0: none */
    int instrument; /* 1-based, as ombrel_get_instrument's index + 1; 0: none */
    int volume;     /* the volume column, 1..63; 0: empty; -1: the cells have
                     * no volume column (classic cells) */
    int effect;     /* 0..15 */
    int param;      /* 0..255; effect 0 with parameter 0 is no effect */
} ombrel_cell;

/* The cells of `count` tracks from track `first_track` (tracks numbered
 * from 0) of row `row` of pattern `pattern` into cells[0 .. count - 1].
 * Returns OMBREL_OK, or OMBREL_ERROR_ARGUMENT (song or cells NULL, a
 * pattern number, row or track outside the pattern, count below 1) leaving
 * the cells as they were. Since 1.2. */
OMBREL_API ombrel_status ombrel_get_cells(const ombrel_song *song, int pattern, int row, int first_track, int count,
                                          ombrel_cell *cells);

/* The tracker's notation, as the texts below write it:
 *
 * - a note is three characters: its name with "-" or "#" (C-, C#, D-, D#,
 *   E-, F-, F#, G-, G#, A-, A#, B-) and its octave (0 to 9, then A to G for
 *   octaves 10 to 16); "..." for none;
 * - a cell is its note, its instrument (two decimal digits, 01 to 99, then
 *   A0 to P5 for 100 to 255, the tens as a letter from A for 10; ".." for
 *   none), its volume column where the cells have one (two hex digits, 01
 *   to 3F; ".." when empty) and its effect (one hex digit and two of
 *   parameter; "..." for effect 0 with parameter 00), one space apart:
 *   "C-4 01 A0F" or "... .. ..." (classic cells), "C#3 12 40 F06" or
 *   "... .. .. ..." (2.04 cells);
 * - a row is its cells in track order, each after the first behind a "|":
 *   "C-4 01 A0F|... .. ...".
 *
 * The texts are NUL-terminated; a note takes OMBREL_NOTE_TEXT_SIZE bytes, a
 * cell at most OMBREL_CELL_TEXT_SIZE, a row of n cells at most n *
 * OMBREL_CELL_TEXT_SIZE. */
#define OMBREL_NOTE_TEXT_SIZE 4
#define OMBREL_CELL_TEXT_SIZE 14

/* The name of a note (0 .. OMBREL_HIGHEST_NOTE) into text. Returns
 * OMBREL_OK, or OMBREL_ERROR_ARGUMENT (text NULL, a note outside the range,
 * size too small for the text) leaving text as it was. Since 1.2. */
OMBREL_API ombrel_status ombrel_note_name(int note, char *text, size_t size);

/* The text of a cell into text. Returns OMBREL_OK, or OMBREL_ERROR_ARGUMENT
 * (cell or text NULL, a field outside its range above, size too small for
 * the text) leaving text as it was. Since 1.2. */
OMBREL_API ombrel_status ombrel_format_cell(const ombrel_cell *cell, char *text, size_t size);

/* The text of `count` cells of a row from track `first_track`, as
 * ombrel_get_cells reads them, into text. Returns OMBREL_OK, or
 * OMBREL_ERROR_ARGUMENT (as ombrel_get_cells, text NULL, size too small for
 * the text) leaving text as it was. Since 1.2. */
OMBREL_API ombrel_status ombrel_format_row(const ombrel_song *song, int pattern, int row, int first_track, int count,
                                           char *text, size_t size);

/* --- How long it plays ------------------------------------------------------ */

/* The song's length in milliseconds, its repeats included; -1 when it
 * repeats for ever (or song is NULL). Rendered from the start, a song gives
 * 576 frames of silence and then its frames up to its last one: the frames
 * of each tick of this length at the rate. */
OMBREL_API double ombrel_length_ms(const ombrel_song *song);

/* The rate the song renders at, in Hz; 0 for NULL. */
OMBREL_API int ombrel_rate(const ombrel_song *song);

/* Why a song ends where it ends, on its first pass. With repeats it plays
 * on from there as if every row were new, and ends in the same way after
 * the last. Since 1.2. */
typedef enum ombrel_end_kind {
    /* It has nothing to play (no positions or no patterns): it ends at
     * once. */
    OMBREL_END_NOTHING = 0,
    /* It plays past its last position; position and row: the row it plays
     * last. */
    OMBREL_END_PAST_LAST = 1,
    /* It comes back to a row it has played, outside a pattern loop;
     * position and row: that row, first_ms: when it was first played. */
    OMBREL_END_COMES_BACK = 2,
    /* Its flow repeats for ever: as it enters the row at position and row,
     * everything that decides what follows (the row, speed, tempo, pattern
     * delay and loop, and the rows played) is as it was when it entered
     * that row at first_ms, so it would play the stretch from first_ms to
     * end_ms again and again. */
    OMBREL_END_REPEATS = 3,
    /* 24 hours of song time without any of the above: cut there; position
     * and row: the row playing then. */
    OMBREL_END_CUT = 4
} ombrel_end_kind;

/* Why and where the song ends. Times are in ms of the song's sound from its
 * first tick on (the frames its ticks get at the rate, the 576 frames of
 * silence rendered first not counted), as ombrel_length_ms counts them.
 * Since 1.2. */
typedef struct ombrel_end {
    ombrel_end_kind kind;
    int position;
    int row;
    /* See the kinds; -1 where a kind has none. */
    double first_ms;
    /* Where the first pass ends: its length (ombrel_length_ms without
     * repeats). */
    double end_ms;
} ombrel_end;

/* Why and where the song ends into *end. Worked out on the first call (a
 * walk or two over the song's flow, each about as long as the length
 * computation of the open). Returns OMBREL_OK, OMBREL_ERROR_ARGUMENT (song
 * or end NULL) leaving *end as it was, or OMBREL_ERROR_MEMORY. Since 1.2. */
OMBREL_API ombrel_status ombrel_get_end(const ombrel_song *song, ombrel_end *end);

/* --- Rendering ------------------------------------------------------------- */

/* Renders up to `frames` interleaved stereo frames (2 * frames values) into
 * out: 16-bit signed, or float = the 16-bit value / 32768. Any number of
 * frames per call; *rendered (may be NULL) receives the frames written,
 * fewer than asked only at the song's end.
 * Returns OMBREL_OK when at least one frame was written (or frames is 0),
 * OMBREL_ENDED when the song had already ended (*rendered = 0), or
 * OMBREL_ERROR_ARGUMENT (song or out NULL). */
OMBREL_API ombrel_status ombrel_render_s16(ombrel_song *song, int16_t *out, size_t frames, size_t *rendered);
OMBREL_API ombrel_status ombrel_render_f32(ombrel_song *song, float *out, size_t frames, size_t *rendered);

/* 1 once every frame of the song has been rendered, else 0 (1 for NULL). */
OMBREL_API int ombrel_ended(const ombrel_song *song);

/* --- Seeking and position -------------------------------------------------- */

/* Seeks to a song time in milliseconds. The result depends only on the
 * target: the frames that follow are those a fresh song seeked there once
 * would render (the first 576 of them silence, as at the start, then the
 * rest of the song). A target at or past the end ends the song
 * (OMBREL_ENDED; so does +infinity). Fast: a seek index worked out on the
 * first seeks lets later ones go on from the nearest point. A song that
 * repeats for ever can be sought up to 24 hours (86400000 ms) in; a later
 * target, +infinity among them, is refused with OMBREL_ERROR_TOO_FAR and
 * the song plays on where it was. Returns OMBREL_OK, OMBREL_ENDED,
 * OMBREL_ERROR_TOO_FAR, or OMBREL_ERROR_ARGUMENT (song NULL, ms negative or
 * not a number). */
OMBREL_API ombrel_status ombrel_seek(ombrel_song *song, double ms);

typedef struct ombrel_position {
    /* Song time of the next frame, in ms (the seek target plus the frames
     * rendered since, or the frames since the start). */
    double time_ms;
    /* Frames rendered since the open or the last seek. */
    int64_t frames;
    /* What the frames last rendered play: the order position, its
     * pattern and the row. */
    int order;
    int pattern;
    int row;
    /* Repeats of the song's loop begun so far. */
    int repeat;
} ombrel_position;

/* Fills *position. Returns OMBREL_OK or OMBREL_ERROR_ARGUMENT. */
OMBREL_API ombrel_status ombrel_get_position(const ombrel_song *song, ombrel_position *position);

/* A new repeat count (as settings.repeats) while the song plays: its length
 * follows, the song plays on. Returns OMBREL_OK or OMBREL_ERROR_ARGUMENT
 * (below OMBREL_REPEAT_FOREVER). */
OMBREL_API ombrel_status ombrel_set_repeats(ombrel_song *song, int repeats);

/* --- What plays ------------------------------------------------------------ */

/* What one track plays in the frames last rendered (as ombrel_get_position
 * tells where the song stands): taken as the engine finished mixing them.
 * A host that buffers its output reads it at its output clock, as it reads
 * the position. Since 1.2. */
typedef struct ombrel_track {
    /* The note playing (see "The song as written" for the numbers), the
     * nearest note of its period, and the period: 0 while the track's voice
     * plays no sample. */
    int note;
    int period;
    /* The instrument on the track's voice, 1-based (a stereo instrument's
     * second side plays on the next track); 0: none. */
    int instrument;
    /* The volume as heard, 0..64: after a tremolo; where a volume ramp
     * runs, the volume it goes to. */
    int volume;
    /* 0: left only, 256: centre, 512: right only. */
    int pan;
    /* The effect and parameter of the track's cell in the row playing. */
    int effect;
    int param;
    /* 1 while the track's voice sounds (a sample playing at a volume above
     * 0), heard or not. */
    int sounding;
    /* The peak of the track's own contribution to those frames, left and
     * right, before the stereo separation, the gain and the clip: 1.0 is
     * the 16-bit full scale (the most one track can give), at most 1.0. 0
     * unless levels are measured (OMBREL_KEY_LEVELS), and 0 for the silence
     * rendered first after an open or a seek. */
    float level_left;
    float level_right;
    /* The listener's controls of the track: muted, soloed, and whether it
     * is heard in the mix as they stand (see ombrel_mute_track). */
    int muted;
    int soloed;
    int heard;
} ombrel_track;

/* What tracks first_track .. first_track + count - 1 play (numbered from 0,
 * below info.tracks) into tracks[0 .. count - 1]. Returns OMBREL_OK, or
 * OMBREL_ERROR_ARGUMENT (song or tracks NULL, count below 1, a track
 * outside the song's) leaving them as they were. Since 1.2. */
OMBREL_API ombrel_status ombrel_get_tracks(const ombrel_song *song, int first_track, int count, ombrel_track *tracks);

/* The song's speed (ticks per row) and tempo (125: 50 ticks per second) in
 * the frames last rendered. Returns OMBREL_OK, or OMBREL_ERROR_ARGUMENT
 * (song, speed or tempo NULL) leaving both as they were. Since 1.2. */
OMBREL_API ombrel_status ombrel_get_timing(const ombrel_song *song, int *speed, int *tempo);

/* --- The listener's controls ---------------------------------------------- */

/* Mute and solo, the stereo separation and the gain take a song apart as
 * it plays. Each can change at any time, between two render calls: the
 * change applies to the engine's next mix, and since the engine mixes one
 * block of 576 frames ahead of what it hands out, it is heard from the
 * second block handed out after it (what is left of the block being handed
 * out and the next one were mixed before it; a host rendering 576 frames a
 * call hears it in the second call after). The controls stay through
 * seeks, jumps and repeat changes. Left at their defaults (nothing muted or
 * soloed, separation 100, gain 0 dB) they give exactly the frames of a song
 * without them.
 *
 * A muted track plays on unheard: its voice, its effects and the song's
 * flow go on exactly as before, it adds nothing to the mix, and the soft
 * clip takes the sum of the others with the song's own clip table (of all
 * its tracks), so that unmuting it is seamless. When any track is soloed,
 * exactly the soloed tracks are heard (muted or not); otherwise every
 * track that is not muted. A song rendered with every track but one muted
 * is that track's stem. Tracks are numbered from 0 (as instruments are). */

/* Mutes (muted 1) or unmutes (0) track `track` (0 .. info.tracks - 1).
 * Returns OMBREL_OK, or OMBREL_ERROR_ARGUMENT (song NULL, a track outside
 * the song's, muted other than 0 or 1) changing nothing, or
 * OMBREL_ERROR_MEMORY. Since 1.2. */
OMBREL_API ombrel_status ombrel_mute_track(ombrel_song *song, int track, int muted);

/* Solos (soloed 1) or unsolos (0) track `track`, as ombrel_mute_track.
 * Since 1.2. */
OMBREL_API ombrel_status ombrel_solo_track(ombrel_song *song, int track, int soloed);

/* The stereo separation s (OMBREL_KEY_SEPARATION, per cent) acts on each
 * frame's mixed sums l and r before the soft clip, in 64-bit integers:
 * with m = l + r and d = l - r,
 *
 *     l' = floor((100 m + s d) / 200),   r' = floor((100 m - s d) / 200);
 *
 * 100 keeps l and r as they are, 0 gives left equal to right (mono), 200
 * doubles what differs between them. The gain (OMBREL_KEY_GAIN, in steps of
 * 0.5 dB) then scales each: x' = floor(x f / 65536), f = round(65536 *
 * 10^(dB / 20)) taken from a table of constants (so every host and compiler
 * gives the same frames; 0 dB is 65536, which keeps x). It is the level of
 * the mix, before the soft clip, not an output volume. */
#define OMBREL_MIN_SEPARATION 0
#define OMBREL_MAX_SEPARATION 200
#define OMBREL_MIN_GAIN_HALF_DB (-48)
#define OMBREL_MAX_GAIN_HALF_DB 24

/* Jumps. A row of OMBREL_ANY_ROW names the row at which the song's flow
 * first enters a position, whatever it is. */
#define OMBREL_ANY_ROW (-1)

/* When the song's flow first reaches order position `position` (0 ..
 * info.positions - 1) on its first pass: at whatever row it first enters
 * it, or, with a row of 0 or more, when it first plays that row of it; in
 * ms of the song's sound from its first tick (the frames its ticks get at
 * the rate, as ombrel_length_ms counts them), into *ms. Worked out by a
 * walk over the song's flow (the first for a position at any row also
 * answers every other such question). Returns OMBREL_OK,
 * OMBREL_ERROR_NOT_REACHED (the flow never gets there before the first
 * pass ends), OMBREL_ERROR_ARGUMENT (song or ms NULL, a position outside the
 * order list, a row below OMBREL_ANY_ROW or past the rows of the position's
 * pattern) leaving *ms as it was, or OMBREL_ERROR_MEMORY. Since 1.2. */
OMBREL_API ombrel_status ombrel_position_time(const ombrel_song *song, int position, int row, double *ms);

/* Jumps to order position `position` (and row `row`, as for
 * ombrel_position_time): a seek (ombrel_seek) to the time at which the
 * song's flow first reaches it, so the frames that follow are exactly those
 * of that seek, the repeat count that of the first pass. Returns OMBREL_OK
 * (or OMBREL_ENDED where that seek ends the song, as ombrel_seek would),
 * OMBREL_ERROR_NOT_REACHED or OMBREL_ERROR_ARGUMENT (as
 * ombrel_position_time) with the song playing on where it was, or
 * OMBREL_ERROR_MEMORY. Since 1.2. */
OMBREL_API ombrel_status ombrel_jump(ombrel_song *song, int position, int row);

/* --- Settings by key ------------------------------------------------------- */

/* The settings of an open song, each with a number that never changes
 * (new ones are appended; 0 is no key). Since 1.2. */
typedef enum ombrel_key {
    /* The repeat count, as settings.repeats and ombrel_set_repeats:
     * OMBREL_REPEAT_FOREVER or 0 .. 2147483647. Read and written. */
    OMBREL_KEY_REPEATS = 1,
    /* The rate the song renders at in Hz, as ombrel_rate; fixed when the
     * song opens. Read only. */
    OMBREL_KEY_RATE = 2,
    /* Whether the tracks' levels are measured (ombrel_track): 0 (the
     * default) or 1. Measuring costs some render time; it changes no
     * frame. Like every control of the mix, a change applies to the
     * engine's next mix: since the engine mixes one block of 576 frames
     * ahead of what it hands out, the first block whose levels are
     * measured is the second one rendered after the change. Read and
     * written. Since 1.2. */
    OMBREL_KEY_LEVELS = 3,
    /* The stereo separation in per cent, OMBREL_MIN_SEPARATION ..
     * OMBREL_MAX_SEPARATION (see "The listener's controls"); 100 by
     * default. Read and written. Since 1.2. */
    OMBREL_KEY_SEPARATION = 4,
    /* The gain in half decibels, OMBREL_MIN_GAIN_HALF_DB ..
     * OMBREL_MAX_GAIN_HALF_DB (-24 to +12 dB; see "The listener's
     * controls"); 0 by default. Read and written. Since 1.2. */
    OMBREL_KEY_GAIN = 5
} ombrel_key;

/* Sets the setting `key` of the song to `value`, between any two calls;
 * it applies to what is rendered next. Returns OMBREL_OK, or
 * OMBREL_ERROR_ARGUMENT (song NULL, a key this library does not know or
 * cannot write, a value outside the key's range), which changes nothing, or
 * OMBREL_ERROR_MEMORY. Since 1.2. */
OMBREL_API ombrel_status ombrel_set_int(ombrel_song *song, ombrel_key key, int64_t value);

/* Reads the setting `key` of the song into *value. Returns OMBREL_OK, or
 * OMBREL_ERROR_ARGUMENT (song or value NULL, a key this library does not
 * know; *value is left as it was). Since 1.2. */
OMBREL_API ombrel_status ombrel_get_int(const ombrel_song *song, ombrel_key key, int64_t *value);

#ifdef __cplusplus
}
#endif

#endif /* OMBREL_OMBREL_H */
