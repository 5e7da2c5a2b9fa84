/* SPDX-License-Identifier: MIT */
/*
 * ombreldec and the type finder in a GstHarness (the file pushed, so the
 * element gathers it to the end of the stream): the format agreed with
 * downstream and its samples, the events and tags, the queries, seeks with
 * and without a stop, a bad file's error, and what the type finder makes of
 * good, packed and hostile heads.
 */
#include <gst/app/gstappsink.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <ombrel/ombrel.h>

#include <string.h>

#define DEMO OMBREL_SOURCE_DIR "/examples/demo.dtm"
#define DEMO_PACKED OMBREL_SOURCE_DIR "/examples/demo-packed.dtm"
#define SHORT_SONG OMBREL_DESKTOP_FIXTURES "/short.dtm"

static GBytes *read_file(const char *path)
{
    gchar *contents = NULL;
    gsize size = 0;
    fail_unless(g_file_get_contents(path, &contents, &size, NULL), "cannot read %s", path);
    return g_bytes_new_take(contents, size);
}

static GstHarness *start_harness(const char *path, const char *sink_caps)
{
    GstHarness *h = gst_harness_new("ombreldec");
    gst_harness_set_src_caps_str(h, "audio/x-dtm");
    gst_harness_set_sink_caps_str(h, sink_caps);
    GBytes *bytes = read_file(path);
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_new_wrapped_bytes(bytes)), GST_FLOW_OK);
    g_bytes_unref(bytes);
    fail_unless(gst_harness_push_event(h, gst_event_new_eos()));
    return h;
}

/* Pulls `frames` frames of `frame_bytes` each into a new block, starting
 * with `first` when it is not NULL (taken). */
static guint8 *pull_frames_from(GstHarness *h, GstBuffer *first, gsize frames, gsize frame_bytes,
                                GstClockTime *first_pts)
{
    guint8 *out = g_malloc(frames * frame_bytes);
    gsize have = 0;
    while (have < frames) {
        GstBuffer *buffer = first != NULL ? first : gst_harness_pull(h);
        first = NULL;
        fail_unless(buffer != NULL);
        if (have == 0 && first_pts != NULL) {
            *first_pts = GST_BUFFER_PTS(buffer);
        }
        gsize take = MIN(gst_buffer_get_size(buffer) / frame_bytes, frames - have);
        gst_buffer_extract(buffer, 0, out + have * frame_bytes, take * frame_bytes);
        have += take;
        gst_buffer_unref(buffer);
    }
    return out;
}

static guint8 *pull_frames(GstHarness *h, gsize frames, gsize frame_bytes, GstClockTime *first_pts)
{
    return pull_frames_from(h, NULL, frames, frame_bytes, first_pts);
}

static ombrel_song *open_song(const char *path, int rate)
{
    ombrel_settings settings;
    ombrel_settings_init(&settings);
    settings.rate = rate;
    ombrel_song *song = NULL;
    fail_unless_equals_int(ombrel_open_file(path, &settings, &song, NULL, 0), OMBREL_OK);
    return song;
}

/* Whether `got` holds the library's `frames` S16 frames of `path` at `rate`
 * from `ms` on. */
static gboolean library_samples_from(const char *path, int rate, double ms, const guint8 *got, gsize frames)
{
    ombrel_song *song = open_song(path, rate);
    ombrel_seek(song, ms);
    gint16 *want = g_malloc(frames * 4);
    ombrel_render_s16(song, want, frames, NULL);
    ombrel_close(song);
    gboolean same = memcmp(got, want, frames * 4) == 0;
    g_free(want);
    return same;
}

static const struct {
    const char *downstream;
    const char *format;
    int rate;
} negotiation_cases[] = {
    /* 44100 S16 whenever downstream takes it, whatever it lists first. */
    {"audio/x-raw, format = (string) { F32LE, S16LE }, rate = (int) [ 8000, 96000 ], channels = (int) 2, "
     "layout = (string) interleaved",
     "S16LE", 44100},
    {"audio/x-raw, format = (string) F32LE, rate = (int) 48000, channels = (int) 2, layout = (string) interleaved",
     "F32LE", 48000},
    {"audio/x-raw, format = (string) S16LE, rate = (int) { 22050, 32000 }, channels = (int) 2, "
     "layout = (string) interleaved",
     "S16LE", 32000},
    {"audio/x-raw, format = (string) F32LE, rate = (int) [ 8000, 11025 ], channels = (int) 2, "
     "layout = (string) interleaved",
     "F32LE", 11025},
};

GST_START_TEST(test_negotiated_format_and_samples)
{
    const char *files[] = {DEMO, DEMO_PACKED};
    for (gsize f = 0; f < G_N_ELEMENTS(files); ++f) {
        GstHarness *h = start_harness(files[f], negotiation_cases[__i__].downstream);
        gst_buffer_unref(gst_harness_pull(h));
        GstCaps *pulled = gst_pad_get_current_caps(h->sinkpad);
        GstStructure *s = gst_caps_get_structure(pulled, 0);
        int rate = 0;
        gst_structure_get_int(s, "rate", &rate);
        fail_unless_equals_string(gst_structure_get_string(s, "format"), negotiation_cases[__i__].format);
        fail_unless_equals_int(rate, negotiation_cases[__i__].rate);
        gst_caps_unref(pulled);
        gst_harness_teardown(h);

        /* A fresh harness, its samples against the library's. */
        h = start_harness(files[f], negotiation_cases[__i__].downstream);
        gboolean f32 = strcmp(negotiation_cases[__i__].format, "F32LE") == 0;
        gsize frames = 3 * (gsize)rate, frame_bytes = f32 ? 8 : 4;
        GstClockTime pts = GST_CLOCK_TIME_NONE;
        guint8 *got = pull_frames(h, frames, frame_bytes, &pts);
        fail_unless_equals_uint64(pts, 0);
        guint8 *want = g_malloc(frames * frame_bytes);
        ombrel_song *song = open_song(files[f], rate);
        if (f32) {
            ombrel_render_f32(song, (float *)want, frames, NULL);
        } else {
            ombrel_render_s16(song, (int16_t *)want, frames, NULL);
        }
        ombrel_close(song);
        fail_unless(memcmp(got, want, frames * frame_bytes) == 0, "%s at %d Hz %s: not the library's samples",
                    files[f], rate, negotiation_cases[__i__].format);
        g_free(got);
        g_free(want);
        gst_harness_teardown(h);
    }
}
GST_END_TEST;

GST_START_TEST(test_no_stereo_downstream_fails)
{
    GstHarness *h = gst_harness_new("ombreldec");
    GstBus *bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    gst_harness_set_src_caps_str(h, "audio/x-dtm");
    gst_harness_set_sink_caps_str(h, "audio/x-raw, format = (string) S16LE, rate = (int) 44100, channels = (int) 1");
    gst_harness_push(h, gst_buffer_new_wrapped_bytes(read_file(DEMO)));
    gst_harness_push_event(h, gst_event_new_eos());
    GstMessage *message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
    fail_unless(message != NULL, "no error for a mono-only downstream");
    gst_message_unref(message);
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}
GST_END_TEST;

#define S16_CAPS "audio/x-raw, format = (string) S16LE, rate = (int) 44100, channels = (int) 2, layout = (string) interleaved"

GST_START_TEST(test_events_tags_and_queries)
{
    GstHarness *h = start_harness(DEMO, S16_CAPS);
    gst_buffer_unref(gst_harness_pull(h));
    GstEventType order[] = {GST_EVENT_STREAM_START, GST_EVENT_CAPS, GST_EVENT_SEGMENT, GST_EVENT_TAG};
    GstTagList *tags = NULL;
    for (gsize i = 0; i < G_N_ELEMENTS(order); ++i) {
        GstEvent *event = gst_harness_pull_event(h);
        fail_unless_equals_int(GST_EVENT_TYPE(event), order[i]);
        if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
            GstTagList *list;
            gst_event_parse_tag(event, &list);
            tags = gst_tag_list_copy(list);
        }
        gst_event_unref(event);
    }
    ombrel_song *song = open_song(DEMO, 44100);
    ombrel_info info;
    ombrel_get_info(song, &info);
    gchar *text = NULL;
    fail_unless(gst_tag_list_get_string(tags, GST_TAG_TITLE, &text));
    fail_unless_equals_string(text, info.title);
    g_free(text);
    fail_unless(gst_tag_list_get_string(tags, GST_TAG_AUDIO_CODEC, &text));
    fail_unless_equals_string(text, "Digital Tracker module");
    g_free(text);
    GString *names = g_string_new(NULL);
    for (int i = 0; i < info.instruments; ++i) {
        ombrel_instrument instrument;
        ombrel_get_instrument(song, i, &instrument);
        g_string_append_printf(names, "%s%s", i ? "\n" : "", instrument.name);
    }
    fail_unless(strstr(names->str, "\n\n") == NULL, "the demo module has unnamed instruments");
    fail_unless(gst_tag_list_get_string(tags, GST_TAG_COMMENT, &text));
    fail_unless_equals_string(text, names->str);
    g_free(text);
    g_string_free(names, TRUE);
    guint64 tag_duration = 0;
    fail_unless(gst_tag_list_get_uint64(tags, GST_TAG_DURATION, &tag_duration));
    gst_tag_list_unref(tags);

    gint64 duration = -1, position = -1;
    fail_unless(gst_element_query_duration(h->element, GST_FORMAT_TIME, &duration));
    fail_unless_equals_int64(duration, (gint64)(ombrel_length_ms(song) * GST_MSECOND + 0.5));
    fail_unless_equals_uint64(tag_duration, (guint64)duration);
    GstQuery *query = gst_query_new_seeking(GST_FORMAT_TIME);
    fail_unless(gst_element_query(h->element, query));
    gboolean seekable = FALSE;
    gint64 end = 0;
    gst_query_parse_seeking(query, NULL, &seekable, NULL, &end);
    fail_unless(seekable);
    fail_unless_equals_int64(end, duration);
    gst_query_unref(query);
    /* Each pushed buffer moves the position to its end. */
    GstBuffer *buffer = gst_harness_pull(h);
    fail_unless(gst_element_query_position(h->element, GST_FORMAT_TIME, &position));
    fail_unless(position >= (gint64)(GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer)));
    gst_buffer_unref(buffer);
    ombrel_close(song);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* The comment tag holds the instruments' names that are not empty, one a
 * line: the short song's instruments are named "", "lead", "", "bass", "". */
GST_START_TEST(test_comment_leaves_out_unnamed_instruments)
{
    GstHarness *h = start_harness(SHORT_SONG, S16_CAPS);
    gst_buffer_unref(gst_harness_pull(h));
    GstEvent *event;
    while ((event = gst_harness_pull_event(h)) != NULL && GST_EVENT_TYPE(event) != GST_EVENT_TAG) {
        gst_event_unref(event);
    }
    fail_unless(event != NULL);
    GstTagList *tags;
    gst_event_parse_tag(event, &tags);
    gchar *text = NULL;
    fail_unless(gst_tag_list_get_string(tags, GST_TAG_COMMENT, &text));
    fail_unless_equals_string(text, "lead\nbass");
    g_free(text);
    gst_event_unref(event);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* A flushing seek with or without a stop: a segment from the target, the
 * library's samples from there, and with a stop exactly the frames before
 * it, then EOS. */
GST_START_TEST(test_seek)
{
    const gint64 start_ms = 23456, stop_ms = 23456 + 500;
    gboolean with_stop = __i__ == 1;
    GstHarness *h = start_harness(DEMO_PACKED, S16_CAPS);
    gst_buffer_unref(gst_harness_pull(h));
    GstEvent *seek = gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                        GST_SEEK_TYPE_SET, start_ms * GST_MSECOND,
                                        with_stop ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
                                        with_stop ? stop_ms * GST_MSECOND : -1);
    guint32 seqnum = gst_event_get_seqnum(seek);
    fail_unless(gst_harness_push_upstream_event(h, seek));
    /* Drop what was queued before the flush. */
    for (;;) {
        GstEvent *event = gst_harness_pull_event(h);
        GstEventType type = GST_EVENT_TYPE(event);
        if (type == GST_EVENT_SEGMENT && gst_event_get_seqnum(event) == seqnum) {
            const GstSegment *segment;
            gst_event_parse_segment(event, &segment);
            fail_unless_equals_uint64(segment->start, start_ms * GST_MSECOND);
            gst_event_unref(event);
            break;
        }
        gst_event_unref(event);
    }
    /* What was pushed before the flush goes; the seek's first buffer
     * starts at the target exactly. */
    GstBuffer *first;
    while ((first = gst_harness_pull(h)) != NULL && GST_BUFFER_PTS(first) != (GstClockTime)(start_ms * GST_MSECOND)) {
        gst_buffer_unref(first);
    }
    fail_unless(first != NULL);
    gsize frames = with_stop ? (gsize)((stop_ms - start_ms) * 441 / 10) : 44100;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    guint8 *got = pull_frames_from(h, first, frames, 4, &pts);
    fail_unless_equals_uint64(pts, start_ms * GST_MSECOND);
    fail_unless(library_samples_from(DEMO_PACKED, 44100, (double)start_ms, got, frames),
                "not the library's samples after the seek");
    g_free(got);
    if (with_stop) {
        /* Nothing more than the stop: the next serialized item is EOS. */
        GstEvent *event;
        while ((event = gst_harness_pull_event(h)) != NULL && GST_EVENT_TYPE(event) != GST_EVENT_EOS) {
            gst_event_unref(event);
        }
        fail_unless(event != NULL);
        gst_event_unref(event);
        fail_unless_equals_int(gst_harness_buffers_in_queue(h), 0);
    }
    gst_harness_teardown(h);
}
GST_END_TEST;

GST_START_TEST(test_seek_past_the_end_ends)
{
    GstHarness *h = start_harness(DEMO, S16_CAPS);
    gst_buffer_unref(gst_harness_pull(h));
    fail_unless(gst_harness_push_upstream_event(
        h, gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 3600 * GST_SECOND,
                              GST_SEEK_TYPE_NONE, -1)));
    GstEvent *event;
    while ((event = gst_harness_pull_event(h)) != NULL && GST_EVENT_TYPE(event) != GST_EVENT_EOS) {
        gst_event_unref(event);
    }
    fail_unless(event != NULL, "no EOS after a seek past the end");
    gst_event_unref(event);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* A file the library refuses (not a module, cut short, over the largest
 * size): one element error whose text carries the library's reason, as soon
 * as the file has arrived, and nothing at all downstream; a seek is refused
 * and posts nothing more. The file over the size is taken up to one byte
 * past it, and upstream is told to stop there. */
#define LARGEST_FILE (64u * 1024u * 1024u)

GST_START_TEST(test_bad_file_error)
{
    static const char junk[] = "D.T.\0\0\0\x20 this module stops here";
    gsize size = __i__ == 0 ? 19 : __i__ == 1 ? sizeof junk - 1 : LARGEST_FILE + 1;
    guint8 *bytes = __i__ == 0 ? g_memdup2("not a module at all", size)
                  : __i__ == 1 ? g_memdup2(junk, size)
                               : g_malloc0(size);
    char why[256] = "";
    ombrel_song *song = NULL;
    ombrel_open_memory(bytes, size, NULL, &song, why, sizeof why);
    fail_unless(song == NULL && why[0] != '\0');

    GstHarness *h = gst_harness_new("ombreldec");
    GstBus *bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    gst_harness_set_src_caps_str(h, "audio/x-dtm");
    gst_harness_set_sink_caps_str(h, S16_CAPS);
    GstFlowReturn pushed = gst_harness_push(h, gst_buffer_new_wrapped(bytes, size));
    if (size > LARGEST_FILE) {
        fail_unless_equals_int(pushed, GST_FLOW_EOS);
        fail_unless_equals_int(gst_harness_push(h, gst_buffer_new_allocate(NULL, 16, NULL)), GST_FLOW_EOS);
    } else {
        fail_unless_equals_int(pushed, GST_FLOW_OK);
    }
    gst_harness_push_event(h, gst_event_new_eos());
    GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    fail_unless(message != NULL, "no error once the file has arrived");
    GError *error = NULL;
    gst_message_parse_error(message, &error, NULL);
    gchar *expected = g_strdup_printf("Cannot play this module: %s", why);
    fail_unless_equals_string(error->message, expected);
    g_free(expected);
    g_error_free(error);
    gst_message_unref(message);

    fail_if(gst_harness_push_upstream_event(h, gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                                                  GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, -1)),
            "a seek taken with no song");
    fail_unless_equals_int(gst_harness_events_received(h), 0);
    fail_unless_equals_int(gst_harness_buffers_received(h), 0);
    message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    fail_unless(message == NULL, "a second error");
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* decodebin links the element's source pad to a pad of its own and brings
 * the element to PAUSED, from typefind's streaming thread, and only then
 * blocks that pad (in expose_pad) until it is exposed and linked on.
 * However long decodebin takes there, nothing comes out of the element
 * before: the pipeline prerolls at the song's start, with no error. A
 * debug log hook holds decodebin's thread as it enters expose_pad. */
static void slow_expose(GstDebugCategory *category, GstDebugLevel level, const gchar *file, const gchar *function,
                        gint line, GObject *object, GstDebugMessage *message, gpointer data)
{
    (void)level;
    (void)file;
    (void)line;
    (void)object;
    (void)message;
    (void)data;
    if (strcmp(function, "expose_pad") == 0 && strcmp(gst_debug_category_get_name(category), "decodebin") == 0) {
        g_usleep(300 * 1000);
    }
}

GST_START_TEST(test_decodebin_slow_to_link)
{
    gchar *description = g_strdup_printf("filesrc location=\"%s\" ! decodebin ! appsink name=sink sync=false "
                                         "caps=\"" S16_CAPS "\"",
                                         __i__ == 0 ? DEMO : DEMO_PACKED);
    GstElement *pipeline = gst_parse_launch(description, NULL);
    g_free(description);
    fail_unless(pipeline != NULL);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(slow_expose, NULL, NULL);
    gst_debug_set_threshold_for_name("decodebin", GST_LEVEL_DEBUG);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    fail_unless_equals_int(gst_element_get_state(pipeline, NULL, NULL, 20 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    GstMessage *error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    fail_unless(error == NULL, "an error while decodebin set up");
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstSample *preroll = gst_app_sink_pull_preroll(GST_APP_SINK(sink));
    fail_unless(preroll != NULL);
    fail_unless_equals_uint64(GST_BUFFER_PTS(gst_sample_get_buffer(preroll)), 0);
    gst_sample_unref(preroll);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_debug_remove_log_function(slow_expose);
    gst_debug_unset_threshold_for_name("decodebin");
    gst_debug_add_log_function(gst_debug_log_default, NULL, NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}
GST_END_TEST;

/* Caps that meet a flush (a flushing seek from another thread arriving
 * while the task agrees with downstream) pause the task like a flushed
 * buffer, with no error, and the seek gives the library's samples at the
 * agreed rate. A probe on the task's caps query starts the seek and lets
 * the query go on once the seek's flush-start has reached the pad (the
 * seek then waits for the task's stream lock), so the caps that follow
 * find the pad flushing. */
#define FLUSH_SEEK_MS 12345
static GThread *seeker;

static gpointer seek_from_elsewhere(gpointer element)
{
    GstEvent *seek = gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                        GST_SEEK_TYPE_SET, FLUSH_SEEK_MS * GST_MSECOND, GST_SEEK_TYPE_NONE, -1);
    return GINT_TO_POINTER(gst_element_send_event(element, seek));
}

static GstPadProbeReturn seek_on_caps_query(GstPad *pad, GstPadProbeInfo *info, gpointer element)
{
    if (GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) != GST_QUERY_CAPS) {
        return GST_PAD_PROBE_OK;
    }
    seeker = g_thread_new("seek", seek_from_elsewhere, element);
    while (!GST_PAD_IS_FLUSHING(pad)) {
        g_usleep(1000);
    }
    return GST_PAD_PROBE_REMOVE;
}

GST_START_TEST(test_caps_meet_a_flush)
{
    GstHarness *h = gst_harness_new("ombreldec");
    GstBus *bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    gst_harness_set_src_caps_str(h, "audio/x-dtm");
    gst_harness_set_sink_caps_str(
        h, "audio/x-raw, format = (string) S16LE, rate = (int) 48000, channels = (int) 2, layout = (string) interleaved");
    GstPad *src = gst_element_get_static_pad(h->element, "src");
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM | GST_PAD_PROBE_TYPE_PUSH, seek_on_caps_query,
                      h->element, NULL);
    gst_object_unref(src);
    GBytes *bytes = read_file(DEMO);
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_new_wrapped_bytes(bytes)), GST_FLOW_OK);
    g_bytes_unref(bytes);
    fail_unless(gst_harness_push_event(h, gst_event_new_eos()));
    gsize frames = 48000;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    guint8 *got = pull_frames(h, frames, 4, &pts);
    fail_unless(seeker != NULL, "the caps never met the seek");
    fail_unless(g_thread_join(seeker), "seek refused");
    fail_unless_equals_uint64(pts, FLUSH_SEEK_MS * GST_MSECOND);
    GstMessage *error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    fail_unless(error == NULL, "an error for caps that met a flush");
    GstCaps *caps = gst_pad_get_current_caps(h->sinkpad);
    int rate = 0;
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
    gst_caps_unref(caps);
    fail_unless_equals_int(rate, 48000);
    fail_unless(library_samples_from(DEMO, 48000, (double)FLUSH_SEEK_MS, got, frames),
                "not the library's samples after the seek");
    g_free(got);
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}
GST_END_TEST;

static GstCaps *find_type(const guint8 *data, gsize size, GstTypeFindProbability *probability)
{
    *probability = GST_TYPE_FIND_NONE;
    return gst_type_find_helper_for_data(NULL, data, size, probability);
}

static gboolean is_dtm(GstCaps *caps)
{
    gboolean yes = caps != NULL && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-dtm");
    if (caps != NULL) {
        gst_caps_unref(caps);
    }
    return yes;
}

GST_START_TEST(test_type_finder)
{
    GstTypeFindProbability p;
    const char *modules[] = {DEMO, DEMO_PACKED, OMBREL_SOURCE_DIR "/examples/demo-classic.dtm"};
    for (gsize i = 0; i < G_N_ELEMENTS(modules); ++i) {
        GBytes *bytes = read_file(modules[i]);
        gsize size;
        const guint8 *data = g_bytes_get_data(bytes, &size);
        fail_unless(is_dtm(find_type(data, size, &p)), "%s", modules[i]);
        fail_unless_equals_int(p, GST_TYPE_FIND_MAXIMUM);
        if (data[0] == 'I') {
            /* Packed and cut short: still offered to the decoder, which
             * says what is wrong. */
            fail_unless(is_dtm(find_type(data, size / 2, &p)));
            fail_unless(p >= GST_TYPE_FIND_POSSIBLE && p < GST_TYPE_FIND_MAXIMUM);
        }
        g_bytes_unref(bytes);
    }
    /* A Pack-Ice header over a stream that unpacks to nothing playable. */
    guint8 ice[64] = "ICE!\0\0\0\x40\0\0\x10\0";
    memset(ice + 12, 0x5a, sizeof ice - 12);
    GstCaps *caps = find_type(ice, sizeof ice, &p);
    fail_if(is_dtm(caps), "a Pack-Ice image of no module taken for one");
    static const guint8 odd_head[16] = "D.T.\xff\xff\xff\xff";
    fail_unless(is_dtm(find_type(odd_head, sizeof odd_head, &p)));
    fail_unless_equals_int(p, GST_TYPE_FIND_LIKELY);
    static const guint8 text[] = "Digital Tracker was a tracker for the Falcon.";
    fail_if(is_dtm(find_type(text, sizeof text, &p)));
}
GST_END_TEST;

static Suite *ombreldec_suite(void)
{
    Suite *s = suite_create("ombreldec");
    TCase *tc = tcase_create("general");
    /* Each test's deadline: a hang fails in seconds and names the test. */
    tcase_set_timeout(tc, 30);
    suite_add_tcase(s, tc);
    tcase_add_loop_test(tc, test_negotiated_format_and_samples, 0, G_N_ELEMENTS(negotiation_cases));
    tcase_add_test(tc, test_no_stereo_downstream_fails);
    tcase_add_test(tc, test_events_tags_and_queries);
    tcase_add_test(tc, test_comment_leaves_out_unnamed_instruments);
    tcase_add_loop_test(tc, test_seek, 0, 2);
    tcase_add_test(tc, test_seek_past_the_end_ends);
    tcase_add_loop_test(tc, test_decodebin_slow_to_link, 0, 2);
    tcase_add_test(tc, test_caps_meet_a_flush);
    tcase_add_loop_test(tc, test_bad_file_error, 0, 3);
    tcase_add_test(tc, test_type_finder);
    return s;
}

GST_CHECK_MAIN(ombreldec)
