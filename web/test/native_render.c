/* SPDX-License-Identifier: MIT */
/* The native reference for the web player's tests and bench: renders a
 * module with the in-tree libombrel as raw interleaved 16-bit stereo, and
 * tells what the library says of it, as JSON.
 *
 *   native_render SONG RATE START_MS FRAMES OUT.raw [EVENT...]
 *        FRAMES 0: to the end. An EVENT is FRAME:WHAT:VALUE, done before
 *        the frame FRAME of the output (counted from its first), with WHAT
 *        one of mute, unmute, solo, unsolo (a track from 0), separation
 *        (per cent), gain (half dB), jump (an order position), seek (ms);
 *        events come in the order of their frames.
 *   native_render --written SONG       the song as written: its order list,
 *        every pattern's rows in the tracker's notation and its cells, the
 *        note names, why it ends and when it first reaches each position
 *   native_render --tracks SONG RATE FRAMES CALL_FRAMES [EVENT...]
 *        renders FRAMES frames in calls of CALL_FRAMES with the levels
 *        measured; after each call one line: the position, the timing and
 *        every track's state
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

/* An event of the command line: FRAME:WHAT:VALUE. */
typedef struct event {
    unsigned long frame;
    char what[16];
    double value;
} event;

static int parse_events(int count, char **texts, event *events) {
    for (int i = 0; i < count; ++i) {
        if (sscanf(texts[i], "%lu:%15[a-z]:%lf", &events[i].frame, events[i].what, &events[i].value) != 3) {
            fprintf(stderr, "not an event: %s\n", texts[i]);
            return 0;
        }
    }
    return 1;
}

static int apply_event(ombrel_song *song, const event *e) {
    const int v = (int)e->value;
    ombrel_status status = OMBREL_ERROR_ARGUMENT;
    if (strcmp(e->what, "mute") == 0 || strcmp(e->what, "unmute") == 0) {
        status = ombrel_mute_track(song, v, e->what[0] == 'm');
    } else if (strcmp(e->what, "solo") == 0 || strcmp(e->what, "unsolo") == 0) {
        status = ombrel_solo_track(song, v, e->what[0] == 's');
    } else if (strcmp(e->what, "separation") == 0) {
        status = ombrel_set_int(song, OMBREL_KEY_SEPARATION, v);
    } else if (strcmp(e->what, "gain") == 0) {
        status = ombrel_set_int(song, OMBREL_KEY_GAIN, v);
    } else if (strcmp(e->what, "jump") == 0) {
        status = ombrel_jump(song, v, OMBREL_ANY_ROW);
    } else if (strcmp(e->what, "seek") == 0) {
        status = ombrel_seek(song, e->value);
    }
    if (status < 0) {
        fprintf(stderr, "%lu:%s:%g: %s\n", e->frame, e->what, e->value, ombrel_status_message(status));
        return 0;
    }
    return 1;
}

/* The frames to render before the next event is due (all of `ask` when
 * none is), doing the events due at `done`. */
static size_t frames_before_event(ombrel_song *song, const event *events, int count, int *next, unsigned long done,
                                  size_t ask, int *ok) {
    while (*next < count && events[*next].frame <= done) {
        *ok = apply_event(song, &events[(*next)++]) && *ok;
    }
    if (*next < count && events[*next].frame - done < ask) {
        return events[*next].frame - done;
    }
    return ask;
}

static void print_text(const char *text) {
    putchar('"');
    for (; *text; ++text) {
        if (*text == '"' || *text == '\\') {
            putchar('\\');
        }
        putchar(*text);
    }
    putchar('"');
}

/* The patterns of the order list, every row as text and as cells. */
static void print_patterns(ombrel_song *song, const ombrel_info *info) {
    char text[32 * OMBREL_CELL_TEXT_SIZE];
    ombrel_cell cells[32];
    printf("\"patterns\":{");
    for (int pattern = 0, first = 1; pattern < OMBREL_PATTERNS; ++pattern) {
        int rows = 0;
        ombrel_get_pattern_rows(song, pattern, &rows);
        if (rows == 0) {
            continue;
        }
        printf("%s\"%d\":[", first ? "" : ",", pattern);
        first = 0;
        for (int row = 0; row < rows; ++row) {
            ombrel_format_row(song, pattern, row, 0, info->tracks, text, sizeof text);
            ombrel_get_cells(song, pattern, row, 0, info->tracks, cells);
            printf("%s{\"text\":", row ? "," : "");
            print_text(text);
            printf(",\"cells\":[");
            for (int t = 0; t < info->tracks; ++t) {
                const ombrel_cell *c = &cells[t];
                printf("%s[%d,%d,%d,%d,%d,%d]", t ? "," : "", c->note, c->period, c->instrument, c->volume,
                       c->effect, c->param);
            }
            printf("]}");
        }
        printf("]");
    }
    printf("}");
}

/* The song as written, why it ends and when it reaches each position. */
static int print_written(const char *path) {
    ombrel_song *song = open_song(path, 44100);
    ombrel_info info;
    ombrel_end end;
    char name[OMBREL_NOTE_TEXT_SIZE];
    if (song == NULL) {
        return 1;
    }
    ombrel_get_info(song, &info);
    printf("{\"order\":[");
    for (int position = 0; position < info.positions; ++position) {
        int pattern = -1;
        ombrel_get_order(song, position, &pattern);
        printf("%s%d", position ? "," : "", pattern);
    }
    printf("],");
    print_patterns(song, &info);
    printf(",\"notes\":[");
    for (int note = 0; note <= OMBREL_HIGHEST_NOTE; ++note) {
        ombrel_note_name(note, name, sizeof name);
        printf("%s", note ? "," : "");
        print_text(name);
    }
    ombrel_get_end(song, &end);
    printf("],\"end\":[%d,%d,%d,%.17g,%.17g],\"times\":[", (int)end.kind, end.position, end.row, end.first_ms,
           end.end_ms);
    for (int position = 0; position < info.positions; ++position) {
        double ms = -1;
        const ombrel_status status = ombrel_position_time(song, position, OMBREL_ANY_ROW, &ms);
        printf("%s%.17g", position ? "," : "", status == OMBREL_OK ? ms : (double)status);
    }
    printf("]}\n");
    ombrel_close(song);
    return 0;
}

/* One line per render call of `call` frames: the position, the timing and
 * every track's state, as JSON arrays. */
static int print_tracks(const char *path, int rate, unsigned long frames, size_t call, const event *events,
                        int count) {
    ombrel_song *song = open_song(path, rate);
    float *pcm = malloc(2 * call * sizeof *pcm);
    ombrel_track tracks[32];
    ombrel_info info;
    unsigned long done = 0;
    int next = 0;
    int ok = 1;
    if (song == NULL || pcm == NULL) {
        free(pcm);
        ombrel_close(song);
        return 1;
    }
    ombrel_get_info(song, &info);
    ombrel_set_int(song, OMBREL_KEY_LEVELS, 1);
    while (done < frames) {
        size_t got = 0;
        ombrel_position position;
        int speed = 0;
        int tempo = 0;
        const size_t ask = frames_before_event(song, events, count, &next, done, call, &ok);
        if (ombrel_render_f32(song, pcm, ask, &got) != OMBREL_OK) {
            break;
        }
        done += got;
        ombrel_get_position(song, &position);
        ombrel_get_timing(song, &speed, &tempo);
        ombrel_get_tracks(song, 0, info.tracks, tracks);
        printf("[%d,%d,%d,%d,%d,%d", position.order, position.pattern, position.row, position.repeat, speed, tempo);
        for (int t = 0; t < info.tracks; ++t) {
            const ombrel_track *k = &tracks[t];
            printf(",[%d,%d,%d,%d,%d,%d,%d,%d,%.9g,%.9g,%d,%d,%d]", k->note, k->period, k->instrument, k->volume,
                   k->pan, k->effect, k->param, k->sounding, (double)k->level_left, (double)k->level_right,
                   k->muted, k->soloed, k->heard);
        }
        printf("]\n");
    }
    ombrel_close(song);
    free(pcm);
    return ok ? 0 : 1;
}

int main(int argc, char **argv) {
    ombrel_song *song;
    FILE *out;
    int16_t pcm[2 * 4096];
    unsigned long wanted;
    unsigned long done = 0;
    int ok = 1;
    int next = 0;
    event events[64];

    if ((argc == 5 || argc == 6) && strcmp(argv[1], "--bench") == 0) {
        long call = argc == 6 ? atol(argv[5]) : 128;
        return call > 0 ? bench(argv[2], atoi(argv[3]), atof(argv[4]), (size_t)call) : 2;
    }
    if (argc == 3 && strcmp(argv[1], "--written") == 0) {
        return print_written(argv[2]);
    }
    if (argc >= 6 && argc - 6 <= 64 && strcmp(argv[1], "--tracks") == 0) {
        long call = atol(argv[5]);
        if (call <= 0 || !parse_events(argc - 6, argv + 6, events)) {
            return 2;
        }
        return print_tracks(argv[2], atoi(argv[3]), strtoul(argv[4], NULL, 10), (size_t)call, events, argc - 6);
    }
    if (argc < 6 || argc - 6 > 64 || !parse_events(argc - 6, argv + 6, events)) {
        fprintf(stderr, "usage: %s SONG RATE START_MS FRAMES OUT.raw [FRAME:WHAT:VALUE...]\n", argv[0]);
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
        ask = frames_before_event(song, events, argc - 6, &next, done, ask, &ok);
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
