/* SPDX-License-Identifier: MIT */
/*
 * Seeks a playbin and an explicit pipeline (filesrc ! ombreldec ! appsink)
 * to several times, forwards and back and close to the end, while they
 * play, and checks that each gives the library's samples from there: the
 * first buffer's time is the target and its PCM is that of a song opened
 * with libombrel and seeked there once. Also the duration query. Each
 * pipeline has a deadline: a hang fails in seconds and names it.
 * Usage: ombrel_gst_seek_test FILE...
 */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <ombrel/ombrel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "watchdog.h"

/* The caps match what library_frames renders, so both sides compare sample by sample as int16_t. A
   stereo S16 frame is 4 bytes, or two array elements: hence the factors 4 and 2 further down. */
#define CAPS "audio/x-raw, format = (string) S16LE, rate = (int) 44100, channels = (int) 2, layout = (string) interleaved"
/* About 0.68 s at 44100 Hz. The last target leaves only 400 ms, some 17640 frames, so that round
   runs into the end of the song. */
#define COMPARE_FRAMES 30000

static int failures = 0;

/* Counts a failure and goes on, so one run reports every mismatch. The message must begin with a
   string literal, as it is joined to "FAIL: ". */
#define CHECK(cond, ...)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "FAIL: " __VA_ARGS__);                                                                     \
            fputc('\n', stderr);                                                                                       \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)

/* The library's frames from `ms` on: up to `frames`, fewer at the end. */
static size_t library_frames(const char *path, double ms, int16_t *out, size_t frames)
{
    /* A fresh song for each call: the reference gets there by a single seek, while the pipeline's
       song carries all the earlier ones. */
    ombrel_song *song = NULL;
    char why[256];
    if (ombrel_open_file(path, NULL, &song, why, sizeof why) != OMBREL_OK) {
        fprintf(stderr, "%s: %s\n", path, why);
        exit(2);
    }
    /* Stays 0 when the seek fails, which the caller takes as no frames expected. */
    size_t got = 0;
    if (ombrel_seek(song, ms) == OMBREL_OK) {
        ombrel_render_s16(song, out, frames, &got);
    }
    ombrel_close(song);
    return got;
}

/* The sink handed back belongs to the pipeline: callers must not unref it, nor use it once the
   pipeline is gone. */
static GstElement *make_pipeline(const char *kind, const char *path, GstElement **sink)
{
    GError *error = NULL;
    GstElement *pipeline;
    if (strcmp(kind, "playbin") == 0) {
        pipeline = gst_element_factory_make("playbin", NULL);
        *sink = gst_parse_launch("appsink sync=false max-buffers=16 caps=\"" CAPS "\"", &error);
        if (*sink == NULL) {
            fprintf(stderr, "appsink: %s\n", error->message);
            exit(2);
        }
        gchar *uri = gst_filename_to_uri(path, NULL);
        /* Audio only, no software volume. */
        g_object_set(pipeline, "uri", uri, "audio-sink", *sink, "flags", 0x2, NULL);
        g_free(uri);
    } else {
        /* With sync=false samples can be pulled faster than real time; max-buffers=16 blocks the
           pushing thread when the queue is full, so the song cannot run away between seeks. */
        gchar *description = g_strdup_printf("filesrc name=src ! ombreldec ! appsink name=sink sync=false "
                                             "max-buffers=16 caps=\"" CAPS "\"");
        pipeline = gst_parse_launch(description, &error);
        g_free(description);
        if (pipeline == NULL) {
            fprintf(stderr, "pipeline: %s\n", error->message);
            exit(2);
        }
        GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        /* Set as a property, since spaces or quotes in a path would be read as syntax in the
           launch description. */
        g_object_set(src, "location", path, NULL);
        gst_object_unref(src);
        *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        gst_object_unref(*sink); /* the pipeline keeps it */
    }
    return pipeline;
}

static gboolean wait_state(GstElement *pipeline)
{
    GstState state;
    return gst_element_get_state(pipeline, &state, NULL, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
}

static void check_seeks(const char *kind, const char *path)
{
    gchar *what = g_strdup_printf("the seeks of a %s on %s", kind, path);
    watchdog_arm(0, 60, what);
    g_free(what);
    GstElement *sink = NULL;
    GstElement *pipeline = make_pipeline(kind, path, &sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    CHECK(wait_state(pipeline), "%s %s: does not start", kind, path);

    ombrel_song *song = NULL;
    ombrel_open_file(path, NULL, &song, NULL, 0);
    double length = ombrel_length_ms(song);
    ombrel_close(song);
    gint64 duration = -1;
    CHECK(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) &&
              llabs(duration - (gint64)(length * GST_MSECOND)) < GST_MSECOND,
          "%s %s: duration %" G_GINT64_FORMAT " ns, the library says %.3f ms", kind, path, duration, length);

    /* Forwards, back, back to the start, close to the end. */
    const double targets[] = {12345, 3000, 20000, 0, length - 400};
    int16_t *expected = malloc(COMPARE_FRAMES * 4);
    int16_t *got = malloc(COMPARE_FRAMES * 4);
    for (size_t t = 0; t < G_N_ELEMENTS(targets); ++t) {
        double ms = targets[t];
        if (ms < 0 || ms >= length) {
            continue;
        }
        GstClockTime target = (GstClockTime)(ms * GST_MSECOND);
        gboolean ok = gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                              (gint64)target);
        CHECK(ok, "%s %s: seek to %.0f ms refused", kind, path, ms);
        if (!ok) {
            continue;
        }
        size_t frames = 0;
        GstClockTime first_pts = GST_CLOCK_TIME_NONE;
        while (frames < COMPARE_FRAMES) {
            GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND);
            if (sample == NULL) {
                break; /* the end */
            }
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            if (frames == 0) {
                first_pts = GST_BUFFER_PTS(buffer);
            }
            size_t bytes = gst_buffer_get_size(buffer);
            size_t take = bytes / 4 < COMPARE_FRAMES - frames ? bytes / 4 : COMPARE_FRAMES - frames;
            gst_buffer_extract(buffer, 0, got + 2 * frames, take * 4);
            frames += take;
            gst_sample_unref(sample);
        }
        size_t want = library_frames(path, ms, expected, COMPARE_FRAMES);
        CHECK(want == 0 || first_pts == target, "%s %s: after a seek to %.0f ms the first buffer is at %" GST_TIME_FORMAT, kind,
              path, ms, GST_TIME_ARGS(first_pts));
        CHECK(frames == want, "%s %s: %zu frames after a seek to %.0f ms, the library has %zu", kind, path, frames, ms,
              want);
        size_t common = frames < want ? frames : want;
        size_t at = 0;
        while (at < common * 2 && got[at] == expected[at]) {
            ++at;
        }
        CHECK(at == common * 2, "%s %s: after a seek to %.0f ms the samples part from the library's at frame %zu",
              kind, path, ms, at / 2);
    }
    free(expected);
    free(got);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    watchdog_disarm(0);
}

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (!g_file_test(argv[i], G_FILE_TEST_EXISTS)) {
            /* An absent file is no failure: if all are absent, the test still exits with 0. */
            printf("%s: absent, skipped\n", argv[i]);
            continue;
        }
        check_seeks("pipeline", argv[i]);
        check_seeks("playbin", argv[i]);
    }
    printf("%s\n", failures == 0 ? "seeks: all checks passed" : "seeks: failed");
    /* 1 means a failed check; 2 is kept for wrong usage and for a song or pipeline that could not
       be set up. */
    return failures == 0 ? 0 : 1;
}
