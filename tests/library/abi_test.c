/* SPDX-License-Identifier: MIT */
/* A program of the 1.1 API: it names nothing a later release added, so it
 * builds against the 1.1 header (abi-1.1/) as well as today's. Built against
 * the 1.1 header and linked to the symbols of a 1.1 library, it must run
 * unchanged on this library and print exactly what the same program built
 * today prints (check_abi.cmake runs both). What it prints covers every 1.1
 * function: the structures the library fills in, the settings it reads, the
 * frames it renders (as checksums), the statuses and their messages. */

#include <ombrel/ombrel.h>

#include <stdio.h>
#include <string.h>

/* FNV-1a over the bytes of the frames. */
static unsigned long long hashBytes(unsigned long long h, const void *data, size_t size) {
    const unsigned char *p = (const unsigned char *)data;
    size_t i;
    for (i = 0; i < size; ++i) {
        h = (h ^ p[i]) * 1099511628211ULL;
    }
    return h;
}

static void printPosition(const ombrel_song *song) {
    ombrel_position p;
    int status;
    memset(&p, 0xAB, sizeof p);
    status = (int)ombrel_get_position(song, &p);
    printf("position %d: %.3f ms, %lld frames, order %d, pattern %d, row %d, repeat %d\n", status, p.time_ms, (long long)p.frames, p.order, p.pattern, p.row,
           p.repeat);
}

/* The s16 frames to the end (at most `limit`), then a seek and the f32 frames
 * after it. */
static void printFrames(ombrel_song *song, size_t limit) {
    int16_t pcm[2 * 1000];
    float fpcm[2 * 1000];
    unsigned long long h = 14695981039346656037ULL;
    size_t total = 0;
    size_t got = 0;
    ombrel_status status;
    while (total < limit && (status = ombrel_render_s16(song, pcm, 1000, &got)) == OMBREL_OK) {
        h = hashBytes(h, pcm, got * 4);
        total += got;
    }
    printf("s16: %lu frames, hash %016llx, ended %d\n", (unsigned long)total, h, ombrel_ended(song));
    printPosition(song);
    printf("seek 1500: %d\n", (int)ombrel_seek(song, 1500.0));
    h = 14695981039346656037ULL;
    status = ombrel_render_f32(song, fpcm, 1000, &got);
    h = hashBytes(h, fpcm, got * 8);
    printf("f32 after the seek: %d, %lu frames, hash %016llx\n", (int)status, (unsigned long)got, h);
    printPosition(song);
}

static void printSong(const char *path, const ombrel_settings *settings) {
    ombrel_song *song = NULL;
    ombrel_info info;
    char why[256] = "";
    int i;
    ombrel_status status = ombrel_open_file(path, settings, &song, why, sizeof why);
    printf("open %s: %d (%s)\n", strrchr(path, '/') != NULL ? strrchr(path, '/') + 1 : path, (int)status, why);
    if (status != OMBREL_OK) {
        return;
    }
    memset(&info, 0xAB, sizeof info);
    status = ombrel_get_info(song, &info);
    printf("info %d: \"%s\", %d tracks, %d positions, restart %d, %d patterns, %d instruments, speed %d, "
           "tempo %d, panoramic %d, packed %d, cells %d\n",
           (int)status, info.title, info.tracks, info.positions, info.restart_position,
           info.patterns, info.instruments, info.speed, info.tempo, info.panoramic, info.packed,
           (int)info.cell_format);
    for (i = 0; i <= info.instruments; ++i) {
        ombrel_instrument in;
        memset(&in, 0xAB, sizeof in);
        status = ombrel_get_instrument(song, i, &in);
        if (status != OMBREL_OK) {
            printf("instrument %d: %d\n", i, (int)status);
            continue;
        }
        printf("instrument %d: \"%s\", %d bytes, %d bits, stereo %d, loop %d+%d, volume %d, finetune %d, %d Hz\n", i,
               in.name, in.length_bytes, in.bits, in.stereo, in.loop_start, in.loop_length, in.volume,
               in.finetune, in.sample_rate);
    }
    printf("rate %d, length %.3f ms\n", ombrel_rate(song), ombrel_length_ms(song));
    printFrames(song, 200000);
    status = ombrel_set_repeats(song, -1);
    printf("set_repeats -1: %d, length %.3f ms\n", (int)status, ombrel_length_ms(song));
    status = ombrel_set_repeats(song, 1);
    printf("set_repeats 1: %d, length %.3f ms\n", (int)status, ombrel_length_ms(song));
    status = ombrel_seek(song, 1e9);
    printf("seek past the end: %d, ended %d\n", (int)status, ombrel_ended(song));
    ombrel_close(song);
}

int main(int argc, char **argv) {
    ombrel_settings settings;
    int status;
    if (argc < 3) {
        fprintf(stderr, "usage: %s DEMO.dtm DEMO-PACKED.dtm\n", argv[0]);
        return 2;
    }
    /* The 1.1 settings structure, as this program knows it. */
    memset(&settings, 0xAB, sizeof settings);
    ombrel_settings_init(&settings);
    printf("settings: %d Hz, repeats %d, limit %lu\n", settings.rate, settings.repeats,
           (unsigned long)settings.max_module_bytes);
    for (status = -6; status <= 1; ++status) {
        printf("status %d: %s\n", status, ombrel_status_message(status));
    }
    printf("library of the header's release or later: %d, version text %s\n", ombrel_version() >= OMBREL_VERSION,
           strlen(ombrel_version_string()) >= 5 ? "given" : "missing");

    printSong(argv[1], NULL);
    settings.rate = 48000;
    settings.repeats = 2;
    printSong(argv[2], &settings);
    settings.rate = 7999;
    printSong(argv[1], &settings);
    ombrel_settings_init(&settings);
    settings.max_module_bytes = 100;
    printSong(argv[1], &settings);
    printSong("/nonexistent/song.dtm", NULL);
    {
        ombrel_song *song = (ombrel_song *)&settings;
        status = ombrel_open_memory("not a module", 12, NULL, &song, NULL, 0);
        printf("open garbage: %d, handle %s\n", status, song == NULL ? "NULL" : "set");
        status = ombrel_open_memory("not a module", 12, NULL, NULL, NULL, 0);
        printf("open without a place for the handle: %d\n", status);
    }
    return 0;
}
