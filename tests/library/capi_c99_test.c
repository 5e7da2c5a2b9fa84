/* SPDX-License-Identifier: MIT */
/* The public API from C (compiled as C99): a table of bad calls and bad
 * inputs, each with its status, and that nothing else changed. */

#include <ombrel/ombrel.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs the C interface against a plain and a packed module named on the command line, and reports
   failed expectations without stopping at the first. main evaluates the conditions and hands the
   results to check, which counts them in the two counters here; those counters decide the exit
   code. The first blocks open and close songs of their own, and the last one works on a single
   open song. Order matters there: the position and the length are recorded before the bad calls
   and compared after them, and only then do the seeks move the song. */
static int passed;
static int failed;

/* Gets a condition that is already evaluated, so a failure is printed and counted while the run
   goes on to the next check. */
static void check(int ok, const char *what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL %s\n", what);
    }
}

/* Finds the length by seeking to the end, then reads the whole file into a malloc buffer that the
   caller must free. *size is written only on success; after a NULL result it keeps the caller's
   value. */
static unsigned char *readAll(const char *path, size_t *size) {
    /* Binary mode keeps the byte count equal to the offset that ftell reports, since text mode may
       translate line ends. */
    FILE *f = fopen(path, "rb");
    unsigned char *data;
    long n;
    if (f == NULL) {
        return NULL;
    }
    fseek(f, 0, SEEK_END);
    n = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = (unsigned char *)malloc((size_t)n);
    /* One branch serves both a failed allocation and a short read, because free accepts NULL. */
    if (data == NULL || fread(data, 1, (size_t)n, f) != (size_t)n) {
        free(data);
        fclose(f);
        return NULL;
    }
    fclose(f);
    *size = (size_t)n;
    return data;
}

/* One open that must fail with `expected` and a reason (when one is asked
 * for), leaving the handle NULL. */
struct bad_open {
    const char *what;
    /* Independent of size: a row may pair NULL with a size, or a real pointer with size 0. */
    const void *data;
    size_t size;
    int rate;
    int repeats;
    ombrel_status expected;
};

/* Compares field by field because memcmp would also look at padding bytes. The time is compared
   exactly, without a tolerance: a song that was not moved has to report the same value again. */
static int samePosition(const ombrel_position *a, const ombrel_position *b) {
    return a->time_ms == b->time_ms && a->frames == b->frames && a->order == b->order && a->pattern == b->pattern &&
           a->row == b->row && a->repeat == b->repeat;
}

int main(int argc, char **argv) {
    size_t demoSize = 0;
    size_t packedSize = 0;
    unsigned char *demo;
    unsigned char *packed;
    static const char garbage[] = "this is not a module at all, just text";
    char reason[256];
    ombrel_song *song = (ombrel_song *)1;
    ombrel_settings settings;
    size_t i;

    if (argc < 3) {
        fprintf(stderr, "usage: %s DEMO.dtm DEMO-PACKED.dtm\n", argv[0]);
        return 2;
    }
    demo = readAll(argv[1], &demoSize);
    packed = readAll(argv[2], &packedSize);
    if (demo == NULL || packed == NULL) {
        fprintf(stderr, "cannot read the demo files\n");
        return 2;
    }

    /* Version. */
    check(ombrel_version() == OMBREL_VERSION, "ombrel_version is OMBREL_VERSION");
    check(strcmp(ombrel_version_string(), OMBREL_VERSION_STRING) == 0, "ombrel_version_string");

    /* Every status has its message; unknown values too. */
    {
        const ombrel_status all[] = {OMBREL_OK, OMBREL_ENDED, OMBREL_ERROR_ARGUMENT, OMBREL_ERROR_READ,
                                     OMBREL_ERROR_FORMAT, OMBREL_ERROR_UNSUPPORTED, OMBREL_ERROR_TOO_LARGE,
                                     OMBREL_ERROR_MEMORY, OMBREL_ERROR_TOO_FAR, OMBREL_ERROR_NOT_REACHED};
        int distinct = 1;
        size_t j;
        for (i = 0; i < sizeof all / sizeof all[0]; ++i) {
            check(ombrel_status_message(all[i]) != NULL && strlen(ombrel_status_message(all[i])) > 0,
                  "a message for each status");
            for (j = 0; j < i; ++j) {
                distinct = distinct && strcmp(ombrel_status_message(all[i]), ombrel_status_message(all[j])) != 0;
            }
        }
        check(distinct, "the messages differ");
        check(strcmp(ombrel_status_message(1234), "unknown status") == 0, "unknown status");
    }

    /* The content probe: a table of first bytes. */
    {
        struct probe_case {
            const char *what;
            const char *bytes;
            size_t size;
            ombrel_content expected;
        };
        const struct probe_case cases[] = {
            {"a module's first chunk", "D.T.\0\0\0\x16\0\0\0\0", 12, OMBREL_CONTENT_MODULE},
            {"more bytes than needed", "D.T.\0\0\0\x16\0\0\0\0\0\x06\0\x7d", 16, OMBREL_CONTENT_MODULE},
            {"a first chunk of length 0", "D.T.\0\0\0\0\0\0\0\0", 12, OMBREL_CONTENT_NONE},
            {"a file too short", "D.T.\0\0\0\x16\0\0\0", 11, OMBREL_CONTENT_NONE},
            {"nothing", "", 0, OMBREL_CONTENT_NONE},
            {"a packed header", "ICE!\0\0\0\x20\0\0\x10\0", 12, OMBREL_CONTENT_PACKED},
            {"packed: unpacked length 0", "ICE!\0\0\0\x20\0\0\0\0", 12, OMBREL_CONTENT_NONE},
            {"packed: unpacked length 2^31", "ICE!\0\0\0\x20\x80\0\0\0", 12, OMBREL_CONTENT_NONE},
            {"packed: no stream", "ICE!\0\0\0\x0c\0\0\0\x10", 12, OMBREL_CONTENT_NONE},
            {"packed: more than a stream can give", "ICE!\0\0\0\x0d\0\0\x10\0", 12, OMBREL_CONTENT_NONE},
            {"text", "this is not a module", 20, OMBREL_CONTENT_NONE},
            {"lower case", "d.t.\0\0\0\x16\0\0\0\0", 12, OMBREL_CONTENT_NONE},
        };
        ombrel_content content;
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            char label[200];
            content = (ombrel_content)77;
            sprintf(label, "probe %s", cases[i].what);
            check(ombrel_probe(cases[i].bytes, cases[i].size, &content) == OMBREL_OK &&
                      content == cases[i].expected,
                  label);
        }
        check(ombrel_probe(demo, demoSize, &content) == OMBREL_OK && content == OMBREL_CONTENT_MODULE,
              "probe the demo");
        check(ombrel_probe(packed, OMBREL_PROBE_BYTES, &content) == OMBREL_OK && content == OMBREL_CONTENT_PACKED,
              "probe the packed demo's first bytes");
        check(ombrel_probe(NULL, 0, &content) == OMBREL_OK && content == OMBREL_CONTENT_NONE, "probe no bytes");
        content = (ombrel_content)77;
        check(ombrel_probe(NULL, 12, &content) == OMBREL_ERROR_ARGUMENT && content == (ombrel_content)77,
              "probe no data with a size");
        check(ombrel_probe(demo, demoSize, NULL) == OMBREL_ERROR_ARGUMENT, "probe without a place");
    }

    /* Bad opens. */
    {
        struct bad_open cases[8];
        memset(cases, 0, sizeof cases);
        cases[0].what = "no data with a size";
        cases[0].size = 10;
        cases[0].rate = 44100;
        cases[0].expected = OMBREL_ERROR_ARGUMENT;
        cases[1].what = "empty";
        cases[1].data = garbage;
        cases[1].rate = 44100;
        cases[1].expected = OMBREL_ERROR_FORMAT;
        cases[2].what = "garbage";
        cases[2].data = garbage;
        cases[2].size = sizeof garbage;
        cases[2].rate = 44100;
        cases[2].expected = OMBREL_ERROR_FORMAT;
        cases[3].what = "truncated";
        cases[3].data = demo;
        cases[3].size = demoSize / 2;
        cases[3].rate = 44100;
        cases[3].expected = OMBREL_ERROR_FORMAT;
        cases[4].what = "truncated packed";
        cases[4].data = packed;
        cases[4].size = packedSize - 40;
        cases[4].rate = 44100;
        cases[4].expected = OMBREL_ERROR_FORMAT;
        cases[5].what = "rate below the range";
        cases[5].data = demo;
        cases[5].size = demoSize;
        cases[5].rate = 7999;
        cases[5].expected = OMBREL_ERROR_ARGUMENT;
        cases[6].what = "rate above the range";
        cases[6].data = demo;
        cases[6].size = demoSize;
        cases[6].rate = 192001;
        cases[6].expected = OMBREL_ERROR_ARGUMENT;
        cases[7].what = "repeats below -1";
        cases[7].data = demo;
        cases[7].size = demoSize;
        cases[7].rate = 44100;
        cases[7].repeats = -2;
        cases[7].expected = OMBREL_ERROR_ARGUMENT;
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            char label[400];
            ombrel_status status;
            ombrel_settings_init(&settings);
            settings.rate = cases[i].rate;
            settings.repeats = cases[i].repeats;
            song = (ombrel_song *)1;
            reason[0] = '\0';
            status = ombrel_open_memory(cases[i].data, cases[i].size, &settings, &song, reason, sizeof reason);
            sprintf(label, "open %s: status %d (%s)", cases[i].what, (int)status, reason);
            check(status == cases[i].expected && song == NULL && strlen(reason) > 0, label);
        }
        check(ombrel_open_memory(demo, demoSize, NULL, NULL, reason, sizeof reason) == OMBREL_ERROR_ARGUMENT,
              "open without a place for the handle");
        check(ombrel_open_file(NULL, NULL, &song, NULL, 0) == OMBREL_ERROR_ARGUMENT && song == NULL,
              "open_file without a path");
        check(ombrel_open_file("/nonexistent/song.dtm", NULL, &song, reason, sizeof reason) == OMBREL_ERROR_READ &&
                  song == NULL,
              "open_file of a missing file");
        /* A reason cut to a tiny buffer is still terminated. */
        memset(reason, 'x', sizeof reason);
        check(ombrel_open_memory(garbage, sizeof garbage, NULL, &song, reason, 5) == OMBREL_ERROR_FORMAT &&
                  strlen(reason) == 4,
              "a reason cut to its buffer");
    }

    /* The edges of the rate range open. */
    {
        const int rates[] = {8000, 192000};
        for (i = 0; i < 2; ++i) {
            ombrel_settings_init(&settings);
            settings.rate = rates[i];
            check(ombrel_open_memory(demo, demoSize, &settings, &song, NULL, 0) == OMBREL_OK &&
                      ombrel_rate(song) == rates[i],
                  "the edges of the rate range open");
            ombrel_close(song);
        }
    }

    /* A packed image opens and says so. */
    {
        ombrel_info info;
        check(ombrel_open_memory(packed, packedSize, NULL, &song, NULL, 0) == OMBREL_OK, "open packed");
        check(ombrel_get_info(song, &info) == OMBREL_OK && info.packed == 1 && info.title != NULL,
              "packed info");
        ombrel_close(song);
    }

    /* Bad calls on a good handle change nothing. */
    check(ombrel_open_memory(demo, demoSize, NULL, &song, reason, sizeof reason) == OMBREL_OK, "open the demo");
    {
        int16_t pcm[2 * 1000];
        float fpcm[2 * 1000];
        size_t got = 99;
        ombrel_position before;
        ombrel_position after;
        ombrel_info info;
        ombrel_instrument instrument;
        double length = ombrel_length_ms(song);

        check(ombrel_render_s16(song, pcm, 1000, &got) == OMBREL_OK && got == 1000, "render 1000 frames");
        check(ombrel_get_position(song, &before) == OMBREL_OK && before.frames == 1000, "position after 1000");

        check(ombrel_render_s16(NULL, pcm, 10, &got) == OMBREL_ERROR_ARGUMENT && got == 0, "render without a song");
        check(ombrel_render_s16(song, NULL, 10, &got) == OMBREL_ERROR_ARGUMENT && got == 0, "render without out");
        check(ombrel_render_f32(song, NULL, 10, NULL) == OMBREL_ERROR_ARGUMENT, "render_f32 without out");
        check(ombrel_render_s16(song, pcm, 0, &got) == OMBREL_OK && got == 0, "render 0 frames");
        check(ombrel_seek(song, -1.0) == OMBREL_ERROR_ARGUMENT, "seek to a negative time");
        check(ombrel_seek(song, NAN) == OMBREL_ERROR_ARGUMENT, "seek to NaN");
        check(ombrel_seek(NULL, 10.0) == OMBREL_ERROR_ARGUMENT, "seek without a song");
        check(ombrel_set_repeats(song, -2) == OMBREL_ERROR_ARGUMENT, "repeats below -1");
        check(ombrel_set_repeats(NULL, 1) == OMBREL_ERROR_ARGUMENT, "repeats without a song");
        check(ombrel_get_info(NULL, &info) == OMBREL_ERROR_ARGUMENT, "info without a song");
        check(ombrel_get_info(song, NULL) == OMBREL_ERROR_ARGUMENT, "info without a place");
        check(ombrel_get_instrument(song, -1, &instrument) == OMBREL_ERROR_ARGUMENT, "instrument -1");
        check(ombrel_get_info(song, &info) == OMBREL_OK, "info");
        check(ombrel_get_instrument(song, info.instruments, &instrument) == OMBREL_ERROR_ARGUMENT,
              "instrument past the last");
        check(info.instruments == 0 || (ombrel_get_instrument(song, 0, &instrument) == OMBREL_OK &&
                                        instrument.name != NULL),
              "the first instrument");
        check(ombrel_get_position(song, NULL) == OMBREL_ERROR_ARGUMENT, "position without a place");
        check(ombrel_get_position(NULL, &after) == OMBREL_ERROR_ARGUMENT, "position without a song");
        check(ombrel_length_ms(NULL) == -1.0 && ombrel_rate(NULL) == 0 && ombrel_ended(NULL) == 1,
              "queries of NULL");
        check(ombrel_get_position(song, &after) == OMBREL_OK && samePosition(&before, &after),
              "the bad calls left the position");
        check(ombrel_length_ms(song) == length, "the bad calls left the length");

        /* Seek past the end: ended, and render says so. */
        check(ombrel_seek(song, INFINITY) == OMBREL_ENDED && ombrel_ended(song) == 1, "seek to infinity ends it");
        check(ombrel_seek(song, length + 60000.0) == OMBREL_ENDED, "seek past the end");
        check(ombrel_ended(song) == 1, "ended after a seek past the end");
        check(ombrel_render_s16(song, pcm, 10, &got) == OMBREL_ENDED && got == 0, "render after the end");
        check(ombrel_render_f32(song, fpcm, 10, &got) == OMBREL_ENDED && got == 0, "render_f32 after the end");

        /* A seek back plays again. */
        check(ombrel_seek(song, 1000.0) == OMBREL_OK && ombrel_ended(song) == 0, "seek back");
        check(ombrel_render_f32(song, fpcm, 1000, &got) == OMBREL_OK && got == 1000, "render after seeking back");

        /* Repeating for ever: seeks up to 24 hours in, the later ones
         * refused with a reason, the song playing on where it was. */
        check(ombrel_set_repeats(song, OMBREL_REPEAT_FOREVER) == OMBREL_OK, "repeats for ever");
        check(ombrel_get_position(song, &before) == OMBREL_OK, "position before the refused seeks");
        check(ombrel_seek(song, 86400000.0 + 1.0) == OMBREL_ERROR_TOO_FAR, "seek past 24 hours refused");
        check(ombrel_seek(song, INFINITY) == OMBREL_ERROR_TOO_FAR, "seek to infinity refused");
        check(strcmp(ombrel_status_message(OMBREL_ERROR_TOO_FAR), "unknown status") != 0, "the refusal's message");
        check(ombrel_get_position(song, &after) == OMBREL_OK && samePosition(&before, &after) &&
                  ombrel_ended(song) == 0,
              "the refused seeks left the position");
        check(ombrel_seek(song, 2 * length + 500.0) == OMBREL_OK && ombrel_ended(song) == 0, "seek into a repeat");
    }
    ombrel_close(song);
    ombrel_close(NULL);

    /* The song as written: the good calls agree with each other, and every
     * bad one is refused and leaves its output as it was. */
    check(ombrel_open_memory(demo, demoSize, NULL, &song, NULL, 0) == OMBREL_OK, "open for the cells");
    {
        ombrel_info info;
        ombrel_cell cells[32];
        ombrel_cell cell;
        char text[32 * OMBREL_CELL_TEXT_SIZE];
        char joined[32 * OMBREL_CELL_TEXT_SIZE];
        int pattern = -7;
        int rows = -7;
        int t;
        static const ombrel_cell good = {49, 428, 1, -1, 10, 15};
        struct bad_cell {
            const char *what;
            ombrel_cell cell;
        };
        const struct bad_cell badCells[] = {
            {"note -1", {-1, 0, 0, 0, 0, 0}},
            {"note past the highest", {OMBREL_HIGHEST_NOTE + 1, 0, 0, 0, 0, 0}},
            {"instrument -1", {0, 0, -1, 0, 0, 0}},
            {"instrument 256", {0, 0, 256, 0, 0, 0}},
            {"volume -2", {0, 0, 0, -2, 0, 0}},
            {"volume 64", {0, 0, 0, 64, 0, 0}},
            {"effect 16", {0, 0, 0, 0, 16, 0}},
            {"param 256", {0, 0, 0, 0, 0, 256}},
        };

        check(ombrel_get_info(song, &info) == OMBREL_OK && info.positions > 0 && info.tracks > 0, "cells: info");
        check(ombrel_get_order(song, 0, &pattern) == OMBREL_OK && pattern >= 0 && pattern < OMBREL_PATTERNS,
              "the first position's pattern");
        check(ombrel_get_pattern_rows(song, pattern, &rows) == OMBREL_OK && rows > 0, "its rows");
        check(ombrel_get_cells(song, pattern, 0, 0, info.tracks, cells) == OMBREL_OK, "a whole row");
        joined[0] = '\0';
        for (t = 0; t < info.tracks; ++t) {
            check(ombrel_format_cell(&cells[t], text, sizeof text) == OMBREL_OK, "format each cell");
            if (t > 0) {
                strcat(joined, "|");
            }
            strcat(joined, text);
        }
        check(ombrel_format_row(song, pattern, 0, 0, info.tracks, text, sizeof text) == OMBREL_OK &&
                  strcmp(text, joined) == 0,
              "a row is its cells behind |");
        check(ombrel_note_name(0, text, OMBREL_NOTE_TEXT_SIZE) == OMBREL_OK && strcmp(text, "...") == 0,
              "no note");

        {
            const int value = pattern;
            check(ombrel_get_order(NULL, 0, &pattern) == OMBREL_ERROR_ARGUMENT, "order without a song");
            check(ombrel_get_order(song, 0, NULL) == OMBREL_ERROR_ARGUMENT, "order without a place");
            check(ombrel_get_order(song, -1, &pattern) == OMBREL_ERROR_ARGUMENT, "order at -1");
            check(ombrel_get_order(song, info.positions, &pattern) == OMBREL_ERROR_ARGUMENT && pattern == value,
                  "order past the last position");
        }
        {
            const int value = rows;
            check(ombrel_get_pattern_rows(NULL, 0, &rows) == OMBREL_ERROR_ARGUMENT, "rows without a song");
            check(ombrel_get_pattern_rows(song, 0, NULL) == OMBREL_ERROR_ARGUMENT, "rows without a place");
            check(ombrel_get_pattern_rows(song, -1, &rows) == OMBREL_ERROR_ARGUMENT, "rows of pattern -1");
            check(ombrel_get_pattern_rows(song, OMBREL_PATTERNS, &rows) == OMBREL_ERROR_ARGUMENT && rows == value,
                  "rows of a pattern past the numbers");
        }
        cell = good;
        check(ombrel_get_cells(NULL, pattern, 0, 0, 1, &cell) == OMBREL_ERROR_ARGUMENT, "cells without a song");
        check(ombrel_get_cells(song, pattern, 0, 0, 1, NULL) == OMBREL_ERROR_ARGUMENT, "cells without a place");
        check(ombrel_get_cells(song, pattern, 0, 0, 0, &cell) == OMBREL_ERROR_ARGUMENT, "no cells");
        check(ombrel_get_cells(song, pattern, -1, 0, 1, &cell) == OMBREL_ERROR_ARGUMENT, "cells of row -1");
        check(ombrel_get_cells(song, pattern, rows, 0, 1, &cell) == OMBREL_ERROR_ARGUMENT, "cells past the rows");
        check(ombrel_get_cells(song, pattern, 0, -1, 1, &cell) == OMBREL_ERROR_ARGUMENT, "cells of track -1");
        check(ombrel_get_cells(song, pattern, 0, info.tracks - 1, 2, &cell) == OMBREL_ERROR_ARGUMENT,
              "cells past the tracks");
        check(ombrel_get_cells(song, -1, 0, 0, 1, &cell) == OMBREL_ERROR_ARGUMENT, "cells of pattern -1");
        check(memcmp(&cell, &good, sizeof cell) == 0, "the refused cells left the cell");

        strcpy(text, "unchanged");
        check(ombrel_note_name(-1, text, sizeof text) == OMBREL_ERROR_ARGUMENT, "note -1");
        check(ombrel_note_name(OMBREL_HIGHEST_NOTE + 1, text, sizeof text) == OMBREL_ERROR_ARGUMENT,
              "a note past the highest");
        check(ombrel_note_name(49, text, OMBREL_NOTE_TEXT_SIZE - 1) == OMBREL_ERROR_ARGUMENT, "a note too long");
        check(ombrel_note_name(49, NULL, 4) == OMBREL_ERROR_ARGUMENT, "a note without a place");
        for (i = 0; i < sizeof badCells / sizeof badCells[0]; ++i) {
            char label[200];
            sprintf(label, "format a cell of %s", badCells[i].what);
            check(ombrel_format_cell(&badCells[i].cell, text, sizeof text) == OMBREL_ERROR_ARGUMENT, label);
        }
        check(ombrel_format_cell(NULL, text, sizeof text) == OMBREL_ERROR_ARGUMENT, "format no cell");
        check(ombrel_format_cell(&good, NULL, 20) == OMBREL_ERROR_ARGUMENT, "format a cell without a place");
        check(ombrel_format_cell(&good, text, 10) == OMBREL_ERROR_ARGUMENT, "a cell too long");
        check(ombrel_format_row(song, pattern, 0, 0, 1, NULL, 20) == OMBREL_ERROR_ARGUMENT,
              "format a row without a place");
        check(ombrel_format_row(song, pattern, 0, 0, 2, text, OMBREL_CELL_TEXT_SIZE) == OMBREL_ERROR_ARGUMENT,
              "a row too long");
        check(ombrel_format_row(song, pattern, rows, 0, 1, text, sizeof text) == OMBREL_ERROR_ARGUMENT,
              "format a row past the rows");
        check(ombrel_format_row(NULL, pattern, 0, 0, 1, text, sizeof text) == OMBREL_ERROR_ARGUMENT,
              "format a row without a song");
        check(strcmp(text, "unchanged") == 0, "the refused texts left the text");
        check(ombrel_format_cell(&good, text, 11) == OMBREL_OK && strcmp(text, "C-4 01 A0F") == 0,
              "a cell in its exact size");
    }
    ombrel_close(song);

    /* What plays: the tracks and the timing, levels by key; bad calls leave
     * what they were given. */
    check(ombrel_open_memory(demo, demoSize, NULL, &song, NULL, 0) == OMBREL_OK, "open for the tracks");
    {
        ombrel_info info;
        ombrel_track tracks[33];
        ombrel_track before;
        int16_t pcm[2 * 4096];
        int speed = -5;
        int tempo = -5;
        int64_t value = -5;
        int t;
        int sounding = 0;
        int measured = 1;
        check(ombrel_get_info(song, &info) == OMBREL_OK, "tracks: info");
        check(ombrel_get_int(song, OMBREL_KEY_LEVELS, &value) == OMBREL_OK && value == 0, "levels off at first");
        check(ombrel_set_int(song, OMBREL_KEY_LEVELS, 1) == OMBREL_OK &&
                  ombrel_get_int(song, OMBREL_KEY_LEVELS, &value) == OMBREL_OK && value == 1,
              "levels on");
        check(ombrel_set_int(song, OMBREL_KEY_LEVELS, 2) == OMBREL_ERROR_ARGUMENT &&
                  ombrel_set_int(song, OMBREL_KEY_LEVELS, -1) == OMBREL_ERROR_ARGUMENT &&
                  ombrel_get_int(song, OMBREL_KEY_LEVELS, &value) == OMBREL_OK && value == 1,
              "levels other than 0 and 1 refused");
        check(ombrel_render_s16(song, pcm, 4096, NULL) == OMBREL_OK &&
                  ombrel_render_s16(song, pcm, 4096, NULL) == OMBREL_OK,
              "render with levels");
        check(ombrel_get_tracks(song, 0, info.tracks, tracks) == OMBREL_OK, "every track");
        for (t = 0; t < info.tracks; ++t) {
            sounding = sounding || tracks[t].sounding;
            measured = measured && tracks[t].level_left >= 0.0f && tracks[t].level_left <= 1.0f &&
                       tracks[t].level_right >= 0.0f && tracks[t].level_right <= 1.0f &&
                       (tracks[t].sounding || (tracks[t].level_left == 0.0f && tracks[t].level_right == 0.0f)) &&
                       tracks[t].heard == 1 && tracks[t].muted == 0 && tracks[t].soloed == 0;
        }
        check(sounding && measured, "levels within 0..1, none where nothing sounds");
        check(ombrel_get_timing(song, &speed, &tempo) == OMBREL_OK && speed >= 1 && speed <= 31 && tempo >= 32 &&
                  tempo <= 255,
              "the timing");

        before = tracks[0];
        check(ombrel_get_tracks(NULL, 0, 1, tracks) == OMBREL_ERROR_ARGUMENT, "tracks without a song");
        check(ombrel_get_tracks(song, 0, 1, NULL) == OMBREL_ERROR_ARGUMENT, "tracks without a place");
        check(ombrel_get_tracks(song, 0, 0, tracks) == OMBREL_ERROR_ARGUMENT, "no tracks");
        check(ombrel_get_tracks(song, -1, 1, tracks) == OMBREL_ERROR_ARGUMENT, "track -1");
        check(ombrel_get_tracks(song, info.tracks, 1, tracks) == OMBREL_ERROR_ARGUMENT, "a track past the song's");
        check(ombrel_get_tracks(song, 0, info.tracks + 1, tracks) == OMBREL_ERROR_ARGUMENT, "one track too many");
        check(memcmp(&before, &tracks[0], sizeof before) == 0, "the refused calls left the tracks");
        {
            ombrel_end end;
            ombrel_end kept;
            check(ombrel_get_end(song, &end) == OMBREL_OK && end.end_ms == ombrel_length_ms(song) &&
                      end.kind >= OMBREL_END_NOTHING && end.kind <= OMBREL_END_CUT && end.position >= 0 &&
                      end.position < info.positions,
                  "the demo's end");
            kept = end;
            check(ombrel_get_end(NULL, &end) == OMBREL_ERROR_ARGUMENT, "end without a song");
            check(ombrel_get_end(song, NULL) == OMBREL_ERROR_ARGUMENT, "end without a place");
            check(memcmp(&kept, &end, sizeof end) == 0, "the refused end left it");
        }
        speed = tempo = -5;
        check(ombrel_get_timing(NULL, &speed, &tempo) == OMBREL_ERROR_ARGUMENT, "timing without a song");
        check(ombrel_get_timing(song, NULL, &tempo) == OMBREL_ERROR_ARGUMENT, "timing without a place");
        check(ombrel_get_timing(song, &speed, NULL) == OMBREL_ERROR_ARGUMENT && speed == -5 && tempo == -5,
              "the refused timing left both");
    }
    ombrel_close(song);

    /* The listener's controls and jumps: every bad call refused, changing
     * nothing. */
    check(ombrel_open_memory(demo, demoSize, NULL, &song, NULL, 0) == OMBREL_OK, "open for the controls");
    {
        ombrel_info info;
        ombrel_track track;
        ombrel_position before;
        ombrel_position after;
        int16_t pcm[2 * 1000];
        int64_t value = -5;
        double ms = -7.0;
        struct key_range {
            const char *what;
            ombrel_key key;
            int64_t lowest;
            int64_t highest;
            int64_t preset;
        };
        const struct key_range ranges[] = {
            {"separation", OMBREL_KEY_SEPARATION, OMBREL_MIN_SEPARATION, OMBREL_MAX_SEPARATION, 100},
            {"gain", OMBREL_KEY_GAIN, OMBREL_MIN_GAIN_HALF_DB, OMBREL_MAX_GAIN_HALF_DB, 0},
        };
        check(ombrel_get_info(song, &info) == OMBREL_OK, "controls: info");
        for (i = 0; i < sizeof ranges / sizeof ranges[0]; ++i) {
            char label[200];
            sprintf(label, "%s: its default, both ends, and nothing beyond them", ranges[i].what);
            check(ombrel_get_int(song, ranges[i].key, &value) == OMBREL_OK && value == ranges[i].preset &&
                      ombrel_set_int(song, ranges[i].key, ranges[i].lowest) == OMBREL_OK &&
                      ombrel_set_int(song, ranges[i].key, ranges[i].highest) == OMBREL_OK &&
                      ombrel_set_int(song, ranges[i].key, ranges[i].lowest - 1) == OMBREL_ERROR_ARGUMENT &&
                      ombrel_set_int(song, ranges[i].key, ranges[i].highest + 1) == OMBREL_ERROR_ARGUMENT &&
                      ombrel_get_int(song, ranges[i].key, &value) == OMBREL_OK && value == ranges[i].highest &&
                      ombrel_set_int(song, ranges[i].key, ranges[i].preset) == OMBREL_OK,
                  label);
        }
        check(ombrel_mute_track(song, 0, 1) == OMBREL_OK && ombrel_solo_track(song, info.tracks - 1, 1) == OMBREL_OK,
              "mute and solo");
        check(ombrel_get_tracks(song, 0, 1, &track) == OMBREL_OK && track.muted == 1 && track.heard == 0 &&
                  track.soloed == 0,
              "a muted track says so");
        check(ombrel_get_tracks(song, info.tracks - 1, 1, &track) == OMBREL_OK && track.soloed == 1 &&
                  track.heard == 1,
              "a soloed track says so");
        check(ombrel_mute_track(NULL, 0, 1) == OMBREL_ERROR_ARGUMENT, "mute without a song");
        check(ombrel_mute_track(song, -1, 1) == OMBREL_ERROR_ARGUMENT, "mute track -1");
        check(ombrel_mute_track(song, info.tracks, 1) == OMBREL_ERROR_ARGUMENT, "mute a track past the song's");
        check(ombrel_mute_track(song, 0, 2) == OMBREL_ERROR_ARGUMENT, "mute 2");
        check(ombrel_solo_track(NULL, 0, 1) == OMBREL_ERROR_ARGUMENT, "solo without a song");
        check(ombrel_solo_track(song, info.tracks, 1) == OMBREL_ERROR_ARGUMENT, "solo a track past the song's");
        check(ombrel_solo_track(song, 0, -1) == OMBREL_ERROR_ARGUMENT, "solo -1");
        check(ombrel_get_tracks(song, 0, 1, &track) == OMBREL_OK && track.muted == 1 && track.soloed == 0,
              "the refused calls left the track");

        check(ombrel_render_s16(song, pcm, 1000, NULL) == OMBREL_OK, "render before the jumps");
        check(ombrel_get_position(song, &before) == OMBREL_OK, "the position before");
        check(ombrel_position_time(song, 0, OMBREL_ANY_ROW, &ms) == OMBREL_OK && ms == 0.0,
              "the first position at 0 ms");
        ms = -7.0;
        check(ombrel_position_time(NULL, 0, 0, &ms) == OMBREL_ERROR_ARGUMENT, "position time without a song");
        check(ombrel_position_time(song, 0, 0, NULL) == OMBREL_ERROR_ARGUMENT, "position time without a place");
        check(ombrel_position_time(song, -1, 0, &ms) == OMBREL_ERROR_ARGUMENT, "position time of -1");
        check(ombrel_position_time(song, info.positions, 0, &ms) == OMBREL_ERROR_ARGUMENT,
              "position time past the order list");
        check(ombrel_position_time(song, 0, -2, &ms) == OMBREL_ERROR_ARGUMENT, "position time of row -2");
        check(ombrel_position_time(song, 0, 100000, &ms) == OMBREL_ERROR_ARGUMENT,
              "position time of a row past the pattern");
        check(ms == -7.0, "the refused questions left the time");
        check(ombrel_jump(NULL, 0, 0) == OMBREL_ERROR_ARGUMENT, "jump without a song");
        check(ombrel_jump(song, info.positions, OMBREL_ANY_ROW) == OMBREL_ERROR_ARGUMENT,
              "jump past the order list");
        check(ombrel_jump(song, 0, 100000) == OMBREL_ERROR_ARGUMENT, "jump to a row past the pattern");
        check(ombrel_get_position(song, &after) == OMBREL_OK && samePosition(&before, &after),
              "the refused jumps left the position");
        check(ombrel_jump(song, 0, OMBREL_ANY_ROW) == OMBREL_OK && ombrel_get_position(song, &after) == OMBREL_OK &&
                  after.time_ms == 0.0 && after.frames == 0,
              "a jump to the first position");
        check(strcmp(ombrel_status_message(OMBREL_ERROR_NOT_REACHED), "unknown status") != 0,
              "the message of a position never reached");
    }
    ombrel_close(song);

    /* Settings by key: what each key takes, and that a refused call changes
     * nothing. */
    check(ombrel_open_memory(demo, demoSize, NULL, &song, NULL, 0) == OMBREL_OK, "open for the keys");
    {
        struct key_call {
            const char *what;
            ombrel_key key;
            int64_t value;
            ombrel_status expected;
            int64_t repeatsAfter;
        };
        const struct key_call calls[] = {
            {"repeats 3", OMBREL_KEY_REPEATS, 3, OMBREL_OK, 3},
            {"repeats for ever", OMBREL_KEY_REPEATS, OMBREL_REPEAT_FOREVER, OMBREL_OK, OMBREL_REPEAT_FOREVER},
            {"repeats 0", OMBREL_KEY_REPEATS, 0, OMBREL_OK, 0},
            {"repeats at the top of the range", OMBREL_KEY_REPEATS, 2147483647, OMBREL_OK, 2147483647},
            {"repeats 2", OMBREL_KEY_REPEATS, 2, OMBREL_OK, 2},
            {"repeats below -1", OMBREL_KEY_REPEATS, -2, OMBREL_ERROR_ARGUMENT, 2},
            {"repeats past an int", OMBREL_KEY_REPEATS, 2147483648LL, OMBREL_ERROR_ARGUMENT, 2},
            {"the rate is read only", OMBREL_KEY_RATE, 48000, OMBREL_ERROR_ARGUMENT, 2},
            {"no key", (ombrel_key)0, 1, OMBREL_ERROR_ARGUMENT, 2},
            {"a key of a later release", (ombrel_key)9999, 1, OMBREL_ERROR_ARGUMENT, 2},
        };
        int64_t value = 0;
        for (i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
            char label[200];
            sprintf(label, "set_int %s", calls[i].what);
            check(ombrel_set_int(song, calls[i].key, calls[i].value) == calls[i].expected &&
                      ombrel_get_int(song, OMBREL_KEY_REPEATS, &value) == OMBREL_OK &&
                      value == calls[i].repeatsAfter,
                  label);
        }
        /* The key is the same setting as ombrel_set_repeats. */
        check(ombrel_set_repeats(song, 0) == OMBREL_OK, "set_repeats 0");
        {
            const double once = ombrel_length_ms(song);
            check(ombrel_set_int(song, OMBREL_KEY_REPEATS, 1) == OMBREL_OK && ombrel_length_ms(song) > once,
                  "repeats by key lengthen the song");
            check(ombrel_set_int(song, OMBREL_KEY_REPEATS, OMBREL_REPEAT_FOREVER) == OMBREL_OK &&
                      ombrel_length_ms(song) == -1.0,
                  "repeats for ever by key: no length");
        }
        check(ombrel_get_int(song, OMBREL_KEY_RATE, &value) == OMBREL_OK && value == 44100, "get_int rate");
        value = 77;
        check(ombrel_get_int(song, (ombrel_key)9999, &value) == OMBREL_ERROR_ARGUMENT && value == 77,
              "get_int of an unknown key leaves the value");
        check(ombrel_get_int(song, OMBREL_KEY_RATE, NULL) == OMBREL_ERROR_ARGUMENT, "get_int without a place");
        check(ombrel_get_int(NULL, OMBREL_KEY_RATE, &value) == OMBREL_ERROR_ARGUMENT && value == 77,
              "get_int without a song");
        check(ombrel_set_int(NULL, OMBREL_KEY_REPEATS, 1) == OMBREL_ERROR_ARGUMENT, "set_int without a song");
    }
    ombrel_close(song);

    free(demo);
    free(packed);
    printf("c api: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
