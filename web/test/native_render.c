/* SPDX-License-Identifier: MIT */
/* The native reference for the web player's tests and bench: renders a
 * module with the in-tree libombrel as raw interleaved 16-bit stereo.
 *
 *   native_render SONG RATE START_MS FRAMES OUT.raw   (FRAMES 0: to the end)
 *   native_render --bench SONG RATE SECONDS [CALL_FRAMES]
 *                                      (prints frames/second; CALL_FRAMES
 *                                      per render call, default 128)
 */

#include <ombrel/ombrel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static ombrel_song *open_song(const char *path, int rate) {
    ombrel_settings settings;
    ombrel_song *song;
    char reason[256];
    ombrel_settings_init(&settings);
    settings.rate = rate;
    if (ombrel_open_file(path, &settings, &song, reason, sizeof reason) != OMBREL_OK) {
        fprintf(stderr, "%s: %s\n", path, reason);
        return NULL;
    }
    return song;
}

/* Renders the whole song again and again in calls of `call` frames (128:
 * the worklet's block) for at least `seconds`; prints the frames rendered
 * per second. */
static int bench(const char *path, int rate, double seconds, size_t call) {
    float *pcm = malloc(2 * call * sizeof *pcm);
    double start;
    double elapsed;
    double frames = 0;
    ombrel_song *song = open_song(path, rate);
    if (song == NULL || pcm == NULL) {
        free(pcm);
        ombrel_close(song);
        return 1;
    }
    start = now();
    do {
        size_t got;
        while (ombrel_render_f32(song, pcm, call, &got) == OMBREL_OK) {
            frames += (double)got;
        }
        ombrel_seek(song, 0.0);
        elapsed = now() - start;
    } while (elapsed < seconds);
    printf("%.0f\n", frames / elapsed);
    ombrel_close(song);
    free(pcm);
    return 0;
}

int main(int argc, char **argv) {
    ombrel_song *song;
    FILE *out;
    int16_t pcm[2 * 4096];
    unsigned long wanted;
    unsigned long done = 0;
    int ok = 1;

    if ((argc == 5 || argc == 6) && strcmp(argv[1], "--bench") == 0) {
        long call = argc == 6 ? atol(argv[5]) : 128;
        return call > 0 ? bench(argv[2], atoi(argv[3]), atof(argv[4]), (size_t)call) : 2;
    }
    if (argc != 6) {
        fprintf(stderr, "usage: %s SONG RATE START_MS FRAMES OUT.raw\n", argv[0]);
        return 2;
    }
    song = open_song(argv[1], atoi(argv[2]));
    if (song == NULL) {
        return 1;
    }
    wanted = strtoul(argv[4], NULL, 10);
    if (atof(argv[3]) > 0 && ombrel_seek(song, atof(argv[3])) != OMBREL_OK) {
        fprintf(stderr, "%s: the start is past the end\n", argv[1]);
        ombrel_close(song);
        return 1;
    }
    out = fopen(argv[5], "wb");
    if (out == NULL) {
        perror(argv[5]);
        ombrel_close(song);
        return 1;
    }
    while (wanted == 0 || done < wanted) {
        size_t ask = 4096;
        size_t got = 0;
        if (wanted != 0 && wanted - done < ask) {
            ask = wanted - done;
        }
        if (ombrel_render_s16(song, pcm, ask, &got) != OMBREL_OK) {
            break;
        }
        ok = ok && fwrite(pcm, 4, got, out) == got;
        done += got;
    }
    ok = fclose(out) == 0 && ok;
    ombrel_close(song);
    return ok ? 0 : 1;
}
