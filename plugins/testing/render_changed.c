/* SPDX-License-Identifier: MIT */
/*
 * Renders a song with the library as a player that changes its settings
 * while it plays: 16-bit stereo at 44100 Hz, raw, from the start to the
 * end; each NAME=VALUE is set where it stands among the FRAMES rendered.
 * Usage: ombrel_render_changed FILE OUT [NAME=VALUE | FRAMES]...
 *   NAME: repeats or stereo_separation (the Audacious plug-in's keys)
 *   ombrel_render_changed song.dtm out.raw repeats=1 102400 stereo_separation=0
 */
#include <ombrel/ombrel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int key_of(const char *name, size_t length, ombrel_key *key)
{
    if (length == strlen("repeats") && strncmp(name, "repeats", length) == 0) {
        *key = OMBREL_KEY_REPEATS;
    } else if (length == strlen("stereo_separation") && strncmp(name, "stereo_separation", length) == 0) {
        *key = OMBREL_KEY_SEPARATION;
    } else {
        return 0;
    }
    return 1;
}

/* Renders up to `frames` frames (all that are left for SIZE_MAX) into out. */
static int render(ombrel_song *song, FILE *out, size_t frames)
{
    int16_t pcm[2 * 1024];
    while (frames > 0) {
        size_t got = 0;
        size_t want = frames < 1024 ? frames : 1024;
        if (ombrel_render_s16(song, pcm, want, &got) != OMBREL_OK) {
            break;
        }
        if (fwrite(pcm, 4, got, out) != got) {
            return 0;
        }
        frames -= got;
    }
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s FILE OUT [NAME=VALUE | FRAMES]...\n", argv[0]);
        return 2;
    }
    char why[256] = "";
    ombrel_song *song = NULL;
    if (ombrel_open_file(argv[1], NULL, &song, why, sizeof why) != OMBREL_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], why);
        return 1;
    }
    FILE *out = fopen(argv[2], "wb");
    int ok = out != NULL;
    for (int i = 3; ok && i < argc; ++i) {
        const char *equals = strchr(argv[i], '=');
        ombrel_key key;
        if (equals == NULL) {
            ok = render(song, out, strtoull(argv[i], NULL, 10));
        } else if (!key_of(argv[i], (size_t)(equals - argv[i]), &key) ||
                   ombrel_set_int(song, key, strtoll(equals + 1, NULL, 10)) != OMBREL_OK) {
            fprintf(stderr, "%s: not a setting\n", argv[i]);
            ok = 0;
        }
    }
    ok = ok && render(song, out, SIZE_MAX);
    if (out != NULL && fclose(out) != 0) {
        ok = 0;
    }
    ombrel_close(song);
    return ok ? 0 : 1;
}
