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

#if defined(_WIN32) && defined(OMBREL_SHARED_BUILD)
#define OMBREL_API __declspec(dllexport)
#elif defined(__GNUC__) && defined(OMBREL_SHARED_BUILD)
#define OMBREL_API __attribute__((visibility("default")))
#else
#define OMBREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- Version --------------------------------------------------------------- */

#define OMBREL_VERSION_MAJOR 1
#define OMBREL_VERSION_MINOR 1
#define OMBREL_VERSION_PATCH 0
#define OMBREL_VERSION_STRING "1.1.0"
/* major * 10000 + minor * 100 + patch, as OMBREL_VERSION below. */
#define OMBREL_VERSION (OMBREL_VERSION_MAJOR * 10000 + OMBREL_VERSION_MINOR * 100 + OMBREL_VERSION_PATCH)

/* The version of the library linked at run time: OMBREL_VERSION's number
 * and OMBREL_VERSION_STRING's text (static storage). */
OMBREL_API int ombrel_version(void);
OMBREL_API const char *ombrel_version_string(void);

/* --- Status codes ---------------------------------------------------------- */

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
    OMBREL_ERROR_MEMORY = -6
} ombrel_status;

/* A fixed English text for every ombrel_status value (static storage), "unknown
 * status" for a value that is none. */
OMBREL_API const char *ombrel_status_message(int status);

/* --- Opening a song -------------------------------------------------------- */

typedef struct ombrel_song ombrel_song;

#define OMBREL_DEFAULT_RATE 44100
#define OMBREL_MIN_RATE 8000
#define OMBREL_MAX_RATE 192000
/* Repeat the song's loop for ever (settings.repeats). */
#define OMBREL_REPEAT_FOREVER (-1)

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

/* The same for a file, read whole during the call. Also returns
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

/* The song's length in milliseconds, its repeats included; -1 when it
 * repeats for ever (or song is NULL). */
OMBREL_API double ombrel_length_ms(const ombrel_song *song);

/* The rate the song renders at, in Hz; 0 for NULL. */
OMBREL_API int ombrel_rate(const ombrel_song *song);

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
 * would render (the first 576 of them silence, as at the start). A target
 * at or past the end ends the song (OMBREL_ENDED). Fast: a seek index
 * worked out on the first seeks lets later ones go on from the nearest
 * point. Returns OMBREL_OK, OMBREL_ENDED, or OMBREL_ERROR_ARGUMENT (song
 * NULL, ms negative or not a number). */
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

#ifdef __cplusplus
}
#endif

#endif /* OMBREL_OMBREL_H */
