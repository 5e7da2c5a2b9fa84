/* SPDX-License-Identifier: MIT */
/*
 * Runs pipelines as gst-launch-1.0 does (parsed from a description, set to
 * PLAYING, run to the first error or the end) and checks how each ends: with
 * one error whose text holds a given reason and nothing that reached a sink
 * (no buffer, no event), or with the end of stream and no error. Each run
 * has a deadline: a hang fails in seconds and names the pipeline.
 *
 * Unlike gst-launch-1.0 (1.22), which ends its main loop from a bus sync
 * handler and so misses an error posted before that loop starts (any
 * element's: GStreamer's own wavparse hangs it the same way on a file it
 * refuses in its first milliseconds), this reads the bus's queue, which
 * holds every message from the pipeline's creation on.
 *
 * With --runs and --jobs, every case runs that many times in each of that
 * many threads at once: the element's error and end paths under load.
 *
 * Usage: ombrel_gst_run [--runs N] [--jobs J] [--timeout SECONDS]
 *            (--error TEXT | --eos) PIPELINE [(--error TEXT | --eos) PIPELINE]...
 * Exit status: 0 every run ended as expected, 1 one did not, 124 a hang.
 */
#include <gst/gst.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "watchdog.h"

typedef struct {
    const char *pipeline;
    const char *error; /* the text the error holds; NULL: the run ends with EOS */
} run_case;

static run_case cases[64];
static int case_count;
static int runs = 1;
static int jobs = 1;
static double timeout_s = 20;
static gint failures;
static gint slowest_ms;

#define FAIL(...)                                                                                                      \
    do {                                                                                                               \
        fprintf(stderr, "FAIL: " __VA_ARGS__);                                                                         \
        fputc('\n', stderr);                                                                                           \
        g_atomic_int_inc(&failures);                                                                                   \
    } while (0)

static GstPadProbeReturn count_data(GstPad *pad, GstPadProbeInfo *info, gpointer counter)
{
    (void)pad;
    (void)info;
    g_atomic_int_inc((gint *)counter);
    return GST_PAD_PROBE_OK;
}

/* Counts what reaches the sink pads of the pipeline's sinks. */
static void watch_sinks(GstElement *pipeline, gint *counter)
{
    GstIterator *sinks = gst_bin_iterate_sinks(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
        GstElement *sink = g_value_get_object(&item);
        GstIterator *pads = gst_element_iterate_sink_pads(sink);
        GValue pad = G_VALUE_INIT;
        while (gst_iterator_next(pads, &pad) == GST_ITERATOR_OK) {
            gst_pad_add_probe(g_value_get_object(&pad),
                              GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, count_data, counter, NULL);
            g_value_reset(&pad);
        }
        g_value_unset(&pad);
        gst_iterator_free(pads);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(sinks);
}

static void print_error(GstMessage *message)
{
    GError *error = NULL;
    gchar *debug = NULL;
    gst_message_parse_error(message, &error, &debug);
    gchar *source = gst_object_get_path_string(GST_MESSAGE_SRC(message));
    fprintf(stderr, "ERROR: from element %s: %s\n", source, error->message);
    g_free(source);
    g_free(debug);
    g_error_free(error);
}

/* One run of `c`; `tag` names it in what is printed. */
static void run_once(int slot, const run_case *c, const char *tag)
{
    gchar *what = g_strdup_printf("%s: %s", tag, c->pipeline);
    watchdog_arm(slot, timeout_s, what);
    gint64 start = g_get_monotonic_time();
    GError *parse_error = NULL;
    GstElement *pipeline = gst_parse_launch(c->pipeline, &parse_error);
    if (pipeline == NULL) {
        FAIL("%s: %s", what, parse_error->message);
        g_error_free(parse_error);
        watchdog_disarm(slot);
        g_free(what);
        return;
    }
    gint data = 0;
    watch_sinks(pipeline, &data);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstMessage *first =
        gst_bus_timed_pop_filtered(bus, (GstClockTime)(timeout_s * GST_SECOND), GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
    /* The deadline guards what follows too: stopping and the last messages. */
    gst_element_set_state(pipeline, GST_STATE_NULL);
    int errors = 0;
    gboolean reason_found = FALSE;
    for (GstMessage *m = first; m != NULL; m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            ++errors;
            if (runs == 1) {
                print_error(m);
            }
            GError *error = NULL;
            gst_message_parse_error(m, &error, NULL);
            reason_found = reason_found || (c->error != NULL && strstr(error->message, c->error) != NULL);
            g_error_free(error);
        }
        gst_message_unref(m);
    }
    if (first == NULL) {
        FAIL("%s: neither an error nor the end after %.0f s", what, timeout_s);
    } else if (c->error == NULL && errors > 0) {
        FAIL("%s: %d error(s) where the end was expected", what, errors);
    } else if (c->error != NULL) {
        if (errors != 1) {
            FAIL("%s: %d errors, one expected", what, errors);
        }
        if (!reason_found) {
            FAIL("%s: no error holds \"%s\"", what, c->error);
        }
        if (g_atomic_int_get(&data) != 0) {
            FAIL("%s: %d buffers or events reached a sink", what, g_atomic_int_get(&data));
        }
    }
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    watchdog_disarm(slot);
    int ms = (int)((g_get_monotonic_time() - start) / 1000);
    for (int seen = g_atomic_int_get(&slowest_ms); ms > seen && !g_atomic_int_compare_and_exchange(&slowest_ms, seen, ms);
         seen = g_atomic_int_get(&slowest_ms)) {
    }
    g_free(what);
}

static gpointer run_job(gpointer slot_pointer)
{
    int slot = GPOINTER_TO_INT(slot_pointer);
    for (int r = 0; r < runs; ++r) {
        for (int i = 0; i < case_count; ++i) {
            gchar *tag = g_strdup_printf("run %d of %d, job %d", r + 1, runs, slot + 1);
            run_once(slot, &cases[i], tag);
            g_free(tag);
        }
    }
    return NULL;
}

static int usage(const char *self)
{
    fprintf(stderr,
            "usage: %s [--runs N] [--jobs J] [--timeout SECONDS] (--error TEXT | --eos) PIPELINE "
            "[(--error TEXT | --eos) PIPELINE]...\n",
            self);
    return 2;
}

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        gboolean has_value = i + 1 < argc;
        if (strcmp(arg, "--runs") == 0 && has_value) {
            runs = atoi(argv[++i]);
        } else if (strcmp(arg, "--jobs") == 0 && has_value) {
            jobs = atoi(argv[++i]);
        } else if (strcmp(arg, "--timeout") == 0 && has_value) {
            timeout_s = atof(argv[++i]);
        } else if (strcmp(arg, "--eos") == 0 && has_value && case_count < (int)G_N_ELEMENTS(cases)) {
            cases[case_count++] = (run_case){argv[++i], NULL};
        } else if (strcmp(arg, "--error") == 0 && i + 2 < argc && case_count < (int)G_N_ELEMENTS(cases)) {
            cases[case_count].error = argv[++i];
            cases[case_count++].pipeline = argv[++i];
        } else {
            return usage(argv[0]);
        }
    }
    if (case_count == 0 || runs < 1 || jobs < 1 || jobs > WATCHDOG_SLOTS || timeout_s <= 0) {
        return usage(argv[0]);
    }
    GThread *threads[WATCHDOG_SLOTS];
    for (int j = 0; j < jobs; ++j) {
        threads[j] = g_thread_new("job", run_job, GINT_TO_POINTER(j));
    }
    for (int j = 0; j < jobs; ++j) {
        g_thread_join(threads[j]);
    }
    int total = runs * jobs * case_count;
    if (total > 1) {
        printf("%d runs of %d pipelines (%d at once): %d failed, none hung, the slowest %d ms\n", total, case_count,
               jobs, g_atomic_int_get(&failures), g_atomic_int_get(&slowest_ms));
    }
    return g_atomic_int_get(&failures) == 0 ? 0 : 1;
}
