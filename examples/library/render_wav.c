/* SPDX-License-Identifier: MIT */
/* render_wav: plays a DTM module into a WAV file with libombrel.
 *
 *   render_wav SONG.dtm OUT.wav [RATE [REPEATS]]
 *
 * Build against an installed libombrel:
 *   cc render_wav.c $(pkg-config --cflags --libs ombrel) -o render_wav
 * or with CMake: find_package(ombrel) and link ombrel::ombrel (see
 * CMakeLists.txt beside this file). */

#include <ombrel/ombrel.h>

#include <stdio.h>
#include <stdlib.h>

static void put32(unsigned char *p, unsigned long v) {
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)((v >> 8) & 0xFF);
    p[2] = (unsigned char)((v >> 16) & 0xFF);
    p[3] = (unsigned char)((v >> 24) & 0xFF);
}

/* A 16-bit stereo WAV header for `frames` frames at `rate`. */
static void wavHeader(unsigned char h[44], unsigned long rate, unsigned long frames) {
    const unsigned char fixed[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16,  0,   0,   0,   1, 0, 2, 0, 0,   0,   0,   0,   0,   0,   0,   0,
                                     4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    int i;
    for (i = 0; i < 44; ++i) {
        h[i] = fixed[i];
    }
    put32(h + 4, 36 + frames * 4);
    put32(h + 24, rate);
    put32(h + 28, rate * 4);
    put32(h + 40, frames * 4);
}

int main(int argc, char **argv) {
    ombrel_settings settings;
    ombrel_song *song;
    ombrel_info info;
    char reason[256];
    unsigned char header[44];
    int16_t pcm[2 * 4096];
    size_t got;
    unsigned long frames = 0;
    FILE *out;
    ombrel_status status;
    int i;

    if (argc < 3) {
        fprintf(stderr, "usage: %s SONG.dtm OUT.wav [RATE [REPEATS]]\n", argv[0]);
        return 2;
    }
    ombrel_settings_init(&settings);
    if (argc > 3) {
        settings.rate = atoi(argv[3]);
    }
    if (argc > 4) {
        settings.repeats = atoi(argv[4]);
    }
    status = ombrel_open_file(argv[1], &settings, &song, reason, sizeof reason);
    if (status != OMBREL_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], reason);
        return 1;
    }
    if (settings.repeats < 0) {
        fprintf(stderr, "%s: a song that repeats for ever does not fit a file\n", argv[1]);
        ombrel_close(song);
        return 2;
    }
    ombrel_get_info(song, &info);
    printf("%s: \"%s\", %d tracks, %d instruments, %.3f s (libombrel %s)\n", argv[1], info.title, info.tracks,
           info.instruments, ombrel_length_ms(song) / 1000.0, ombrel_version_string());
    for (i = 0; i < info.instruments; ++i) {
        ombrel_instrument instrument;
        if (ombrel_get_instrument(song, i, &instrument) == OMBREL_OK && instrument.name[0] != '\0') {
            printf("  %2d %s\n", i + 1, instrument.name);
        }
    }

    out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        ombrel_close(song);
        return 1;
    }
    wavHeader(header, (unsigned long)settings.rate, 0);
    fwrite(header, 1, sizeof header, out);
    /* Frames are written as the machine holds them: little-endian here. */
    while (ombrel_render_s16(song, pcm, 4096, &got) == OMBREL_OK) {
        fwrite(pcm, 4, got, out);
        frames += (unsigned long)got;
    }
    wavHeader(header, (unsigned long)settings.rate, frames);
    fseek(out, 0, SEEK_SET);
    fwrite(header, 1, sizeof header, out);
    ombrel_close(song);
    if (fclose(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
