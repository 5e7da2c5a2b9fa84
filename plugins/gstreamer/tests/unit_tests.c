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

/* The GBytes takes over the block that GLib allocated, without a copy; the caller owns the
   returned reference. */
static GBytes *read_file(const char *path)
{
    gchar *contents = NULL;
    gsize size = 0;
    fail_unless(g_file_get_contents(path, &contents, &size, NULL), "cannot read %s", path);
    return g_bytes_new_take(contents, size);
}

static GstHarness *new_harness(const char *sink_caps)
{
    GstHarness *h = gst_harness_new("ombreldec");
    gst_harness_set_src_caps_str(h, "audio/x-dtm");
    gst_harness_set_sink_caps_str(h, sink_caps);
    return h;
}

/* The file pushed whole and its end: the element starts playing. */
static void push_file(GstHarness *h, const char *path)
{
    GBytes *bytes = read_file(path);
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_new_wrapped_bytes(bytes)), GST_FLOW_OK);
    g_bytes_unref(bytes);
    fail_unless(gst_harness_push_event(h, gst_event_new_eos()));
}

static GstHarness *start_harness(const char *path, const char *sink_caps)
{
    GstHarness *h = new_harness(sink_caps);
    push_file(h, path);
    return h;
}

/* Pulls `frames` frames of `frame_bytes` each into a new block, starting
 * with `first` when it is not NULL (taken). */
static guint8 *pull_frames_from(GstHarness *h, GstBuffer *first, gsize frames, gsize frame_bytes,
                                GstClockTime *first_pts)
{
    /* Sized for exactly the frames asked for; the caller releases it with g_free. */
    guint8 *out = g_malloc(frames * frame_bytes);
    gsize have = 0;
    while (have < frames) {
        /* The harness pull waits for a buffer and gives NULL when none comes in time, so a stream
           that is too short fails below and does not loop for ever. */
        GstBuffer *buffer = first != NULL ? first : gst_harness_pull(h);
        first = NULL;
        fail_unless(buffer != NULL);
        /* Only the first buffer's timestamp is reported, as that is where the whole block starts. */
        if (have == 0 && first_pts != NULL) {
            *first_pts = GST_BUFFER_PTS(buffer);
        }
        /* Counts whole frames and clips the last buffer: with 30 frames still to go, a 400-byte
           buffer of 4-byte frames holds 100, of which 30 are copied and the rest dropped. */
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

/* Starts from the library's defaults and changes only the rate, which must be the one agreed with
   downstream or the samples cannot match. The caller closes the song. */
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

/* Each row pairs the caps offered downstream with the format and rate expected from them. Where
   44100 is not on offer, the expected rate is the nearest one that is: 32000 from { 22050, 32000
   }, and 11025 from the range 8000 to 11025. The loop test runs once for each row, with __i__ as
   the index. */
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
        /* Caps travel ahead of the first buffer, so once one has been pulled the sink pad is sure
           to have its current caps. */
        gst_buffer_unref(gst_harness_pull(h));
        GstCaps *pulled = gst_pad_get_current_caps(h->sinkpad);
        GstStructure *s = gst_caps_get_structure(pulled, 0);
        int rate = 0;
        gst_structure_get_int(s, "rate", &rate);
        /* The format string belongs to the caps, so it is compared before they are released; the
           rate was copied out and is used further down. */
        fail_unless_equals_string(gst_structure_get_string(s, "format"), negotiation_cases[__i__].format);
        fail_unless_equals_int(rate, negotiation_cases[__i__].rate);
        gst_caps_unref(pulled);
        gst_harness_teardown(h);

        /* A fresh harness, its samples against the library's. */
        h = start_harness(files[f], negotiation_cases[__i__].downstream);
        gboolean f32 = strcmp(negotiation_cases[__i__].format, "F32LE") == 0;
        /* Three seconds of stereo, at 8 bytes a frame for F32 and 4 for S16. At 11025 Hz in F32
           that is 33075 frames, or 264600 bytes. */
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
        /* The library renders in one call what the element delivered in several buffers, so
           equality also needs output that does not depend on how the frames are split up. */
        fail_unless(memcmp(got, want, frames * frame_bytes) == 0, "%s at %d Hz %s: not the library's samples",
                    files[f], rate, negotiation_cases[__i__].format);
        g_free(got);
        g_free(want);
        gst_harness_teardown(h);
    }
}
GST_END_TEST;

/* The downstream caps allow one channel only, and the element has to report that as an error on
   the bus. */
GST_START_TEST(test_no_stereo_downstream_fails)
{
    GstHarness *h = gst_harness_new("ombreldec");
    GstBus *bus = gst_bus_new();
    /* The harness runs the element outside a pipeline, so it needs a bus of its own before any
       data is pushed, or the error message could not be read here. */
    gst_element_set_bus(h->element, bus);
    gst_harness_set_src_caps_str(h, "audio/x-dtm");
    gst_harness_set_sink_caps_str(h, "audio/x-raw, format = (string) S16LE, rate = (int) 44100, channels = (int) 1");
    gst_harness_push(h, gst_buffer_new_wrapped_bytes(read_file(DEMO)));
    gst_harness_push_event(h, gst_event_new_eos());
    /* The wait allows for an error posted from another thread after the pushes have returned. */
    GstMessage *message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
    fail_unless(message != NULL, "no error for a mono-only downstream");
    gst_message_unref(message);
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* Fixed caps, so tests can count on 44100 frames a second and 4 bytes a frame. It is also pasted
   into a quoted pipeline description further down, so it must stay a string literal without double
   quotes inside. */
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
    /* The hook sees messages from other functions and categories too, so both names are checked.
       It sleeps on the thread that logged, and does so for each matching message. */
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
    /* The result of the seek travels back as the thread's return value, which g_thread_join hands
       to the test. */
    return GINT_TO_POINTER(gst_element_send_event(element, seek));
}

static GstPadProbeReturn seek_on_caps_query(GstPad *pad, GstPadProbeInfo *info, gpointer element)
{
    /* Other queries pass and leave the probe in place, still waiting for the caps query. */
    if (GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) != GST_QUERY_CAPS) {
        return GST_PAD_PROBE_OK;
    }
    seeker = g_thread_new("seek", seek_from_elsewhere, element);
    /* The seek cannot finish while this thread holds the stream lock, so the flushing state lasts
       until the loop sees it. If it never came, the test case's timeout would end the wait. */
    while (!GST_PAD_IS_FLUSHING(pad)) {
        g_usleep(1000);
    }
    /* Removing the probe limits this to one seek; a second caps query would otherwise start
       another thread and overwrite seeker. */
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

/* --- the listener's controls ---------------------------------------------- */

enum { CONTROL_MUTE, CONTROL_SOLO, CONTROL_KEY };

/* Each property as gst-launch-1.0 sets it, and the library's control it
 * stands for. */
static const struct {
    const char *property, *value;
    int kind;
    ombrel_key key;
    int64_t setting; /* the key's value, or the tracks (bit t: track t from 0) */
} control_cases[] = {
    {"mute", "2,4-5", CONTROL_MUTE, 0, 0x1a},
    {"solo", "1,3", CONTROL_SOLO, 0, 0x05},
    {"stereo-separation", "0", CONTROL_KEY, OMBREL_KEY_SEPARATION, 0},
    {"stereo-separation", "175", CONTROL_KEY, OMBREL_KEY_SEPARATION, 175},
    {"gain", "-7.5", CONTROL_KEY, OMBREL_KEY_GAIN, -15},
    {"gain", "2.3", CONTROL_KEY, OMBREL_KEY_GAIN, 5}, /* the nearer half decibel */
};

static void apply_control(ombrel_song *song, gsize i)
{
    if (control_cases[i].kind == CONTROL_KEY) {
        fail_unless_equals_int(ombrel_set_int(song, control_cases[i].key, control_cases[i].setting), OMBREL_OK);
        return;
    }
    for (int t = 0; t < 32; ++t) {
        if (control_cases[i].setting >> t & 1) {
            fail_unless_equals_int(control_cases[i].kind == CONTROL_MUTE ? ombrel_mute_track(song, t, 1)
                                                                         : ombrel_solo_track(song, t, 1),
                                   OMBREL_OK);
        }
    }
}

/* The library's first `frames` S16 frames of `path`, case i's control (none
 * for -1) given to the song after the first `before`. */
static gint16 *library_frames_with(const char *path, int i, gsize before, gsize frames)
{
    ombrel_song *song = open_song(path, 44100);
    gint16 *pcm = g_malloc0(frames * 4);
    ombrel_render_s16(song, pcm, before, NULL);
    if (i >= 0) {
        apply_control(song, (gsize)i);
    }
    ombrel_render_s16(song, pcm + 2 * before, frames - before, NULL);
    ombrel_close(song);
    return pcm;
}

/* Sets properties from the streaming thread as it pushes buffer `after`
 * (from 0): the task renders the next one with them. */
typedef struct {
    guint after;
    guint seen;
    const char *names[2];
    const char *values[2];
} LateSetting;

static GstPadProbeReturn set_late(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    (void)info;
    LateSetting *late = data;
    if (late->seen++ != late->after) {
        return GST_PAD_PROBE_OK;
    }
    GstElement *element = GST_ELEMENT(gst_pad_get_parent(pad));
    for (gsize n = 0; n < G_N_ELEMENTS(late->names) && late->names[n] != NULL; ++n) {
        gst_util_set_object_arg(G_OBJECT(element), late->names[n], late->values[n]);
    }
    gst_object_unref(element);
    return GST_PAD_PROBE_REMOVE;
}

static void set_after_buffer(GstHarness *h, LateSetting *late)
{
    GstPad *src = gst_element_get_static_pad(h->element, "src");
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, set_late, late, NULL);
    gst_object_unref(src);
}

#define LATE_BUFFER 60u
#define CONTROL_FRAMES (4u * 44100u)

/* Each control, set before the song opens and while it plays: the
 * element's frames are the library's with that control given at the same
 * frame (and they differ from the song's own mix). */
GST_START_TEST(test_controls)
{
    const gsize i = (gsize)__i__ % G_N_ELEMENTS(control_cases);
    const gboolean late = (gsize)__i__ >= G_N_ELEMENTS(control_cases);
    GstHarness *h = new_harness(S16_CAPS);
    LateSetting setting = {LATE_BUFFER, 0, {control_cases[i].property}, {control_cases[i].value}};
    gsize before = 0;
    if (late) {
        set_after_buffer(h, &setting);
        before = (LATE_BUFFER + 1) * 1024;
    } else {
        gst_util_set_object_arg(G_OBJECT(h->element), control_cases[i].property, control_cases[i].value);
    }
    push_file(h, DEMO);
    guint8 *got = pull_frames(h, CONTROL_FRAMES, 4, NULL);
    gint16 *want = library_frames_with(DEMO, (int)i, before, CONTROL_FRAMES);
    gint16 *plain = library_frames_with(DEMO, -1, 0, CONTROL_FRAMES);
    fail_unless(memcmp(got, want, CONTROL_FRAMES * 4) == 0, "%s=%s %s: not the library's frames",
                control_cases[i].property, control_cases[i].value, late ? "while playing" : "from the start");
    fail_if(memcmp(want, plain, CONTROL_FRAMES * 4) == 0, "%s=%s changes nothing here", control_cases[i].property,
            control_cases[i].value);
    g_free(got);
    g_free(want);
    g_free(plain);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* Tracks beyond the song's, named while it plays: a warning with the
 * reason, the tracks heard stay as they were, and a separation set with
 * them is taken all the same. */
GST_START_TEST(test_tracks_beyond_the_song_while_playing)
{
    GstHarness *h = new_harness(S16_CAPS);
    GstBus *bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    LateSetting setting = {LATE_BUFFER, 0, {"mute", "stereo-separation"}, {"2,9", "0"}};
    set_after_buffer(h, &setting);
    push_file(h, DEMO);
    guint8 *got = pull_frames(h, CONTROL_FRAMES, 4, NULL);
    gint16 *want = library_frames_with(DEMO, 2 /* stereo-separation 0 */, (LATE_BUFFER + 1) * 1024, CONTROL_FRAMES);
    fail_unless(memcmp(got, want, CONTROL_FRAMES * 4) == 0, "not the library's frames with separation 0 alone");
    g_free(got);
    g_free(want);
    GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
    fail_unless(message != NULL, "no warning");
    GError *error = NULL;
    gst_message_parse_warning(message, &error, NULL);
    fail_unless_equals_string(error->message, "Cannot change the tracks heard: track 9 is beyond the song's 8 tracks");
    g_error_free(error);
    gst_message_unref(message);
    fail_unless(gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR) == NULL, "an error");
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* mute and solo take lists of tracks from 1 to 32 as the tool does; any
 * other text is refused with a warning and the tracks stay as they were. */
GST_START_TEST(test_track_lists)
{
    static const char *good[] = {"", "1", "32", "2,5", "1-4,7", "3-3,1-32"};
    static const char *bad[] = {"0", "33", "2,", ",2", "2,,5", "4-2", "2-", "-2", "x", "2 5", "1-40"};
    GstElement *element = gst_element_factory_make("ombreldec", NULL);
    for (gsize p = 0; p < 2; ++p) {
        const char *property = p == 0 ? "mute" : "solo";
        gchar *text = NULL;
        for (gsize g = 0; g < G_N_ELEMENTS(good); ++g) {
            g_object_set(element, property, good[g], NULL);
            g_object_get(element, property, &text, NULL);
            fail_unless_equals_string(text, good[g]);
            g_free(text);
        }
        g_object_set(element, property, "2,5", NULL);
        for (gsize b = 0; b < G_N_ELEMENTS(bad); ++b) {
            ASSERT_WARNING(g_object_set(element, property, bad[b], NULL));
            g_object_get(element, property, &text, NULL);
            fail_unless_equals_string(text, "2,5");
            g_free(text);
        }
    }
    gst_object_unref(element);
}
GST_END_TEST;

/* A repeat count set while the song plays: the song plays its loop that
 * many more times, as the library's does given the count at the same
 * frame, with a new duration; for ever, it has none. */
GST_START_TEST(test_repeats)
{
    const gboolean for_ever = __i__ == 1;
    GstHarness *h = new_harness(S16_CAPS);
    GstBus *bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    LateSetting setting = {0, 0, {"repeats"}, {for_ever ? "-1" : "2"}};
    set_after_buffer(h, &setting);
    push_file(h, SHORT_SONG);

    ombrel_song *song = open_song(SHORT_SONG, 44100);
    const gsize plain = (gsize)(ombrel_length_ms(song) * 44.1) + 2000;
    const gsize frames = 4 * plain;
    gint16 *want = g_malloc0(frames * 4);
    size_t first = 0, rest = 0;
    ombrel_render_s16(song, want, 1024, &first);
    ombrel_set_repeats(song, for_ever ? -1 : 2);
    ombrel_render_s16(song, want + 2 * first, frames - first, &rest);
    const gsize song_frames = first + rest;
    fail_unless(for_ever ? song_frames == frames : song_frames > 2 * plain && song_frames < frames);
    guint8 *got = pull_frames(h, song_frames, 4, NULL);
    fail_unless(memcmp(got, want, song_frames * 4) == 0, "not the library's frames");
    g_free(got);
    g_free(want);

    gint64 duration = -1;
    if (for_ever) {
        fail_if(gst_element_query_duration(h->element, GST_FORMAT_TIME, &duration), "a duration for ever");
    } else {
        fail_unless(gst_element_query_duration(h->element, GST_FORMAT_TIME, &duration));
        fail_unless_equals_int64(duration, (gint64)(ombrel_length_ms(song) * GST_MSECOND + 0.5));
        GstEvent *event;
        while ((event = gst_harness_pull_event(h)) != NULL && GST_EVENT_TYPE(event) != GST_EVENT_EOS) {
            gst_event_unref(event);
        }
        fail_unless(event != NULL, "no end");
        gst_event_unref(event);
        fail_unless_equals_int(gst_harness_buffers_in_queue(h), 0);
    }
    GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_DURATION_CHANGED);
    fail_unless(message != NULL, "the duration's change is not told");
    gst_message_unref(message);
    ombrel_close(song);
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* Takes over the caps and accepts NULL as "no type found", so the result of find_type can be
   passed straight in. */
static gboolean is_dtm(GstCaps *caps)
{
    gboolean yes = caps != NULL && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-dtm");
    if (caps != NULL) {
        gst_caps_unref(caps);
    }
    return yes;
}

/* The library's content probe decides, on its cases: a DTM image (whatever
 * its first chunk's length but 0) for sure, a Pack-Ice image likely,
 * whole or cut short and whatever it packs (the decoder says what it
 * holds), and nothing else: text, a header that cannot be true, a file
 * shorter than the probe's bytes. */
static const struct {
    const char *what;
    const char *path; /* or the head below */
    gsize size;       /* of the file, or to cut it to (0: whole) */
    const char head[OMBREL_PROBE_BYTES + 1]; /* then a filler to the size */
    GstTypeFindProbability probability; /* GST_TYPE_FIND_NONE: not a module */
} type_find_cases[] = {
    {"a DTM image", DEMO, 0, "", GST_TYPE_FIND_MAXIMUM},
    {"a classic DTM image", OMBREL_SOURCE_DIR "/examples/demo-classic.dtm", 0, "", GST_TYPE_FIND_MAXIMUM},
    {"a DTM image cut short", DEMO, 100, "", GST_TYPE_FIND_MAXIMUM},
    {"an odd first chunk length", NULL, 24, "D.T.\xff\xff\xff\xff", GST_TYPE_FIND_MAXIMUM},
    {"a packed image", DEMO_PACKED, 0, "", GST_TYPE_FIND_LIKELY},
    {"a packed image cut short", DEMO_PACKED, 300, "", GST_TYPE_FIND_LIKELY},
    {"a packed file of no module", NULL, 64, "ICE!\0\0\0\x40\0\0\0\x60", GST_TYPE_FIND_LIKELY},
    {"text", NULL, 45, "Digital Trac", GST_TYPE_FIND_NONE},
    {"a first chunk of no length", NULL, 24, "D.T.\0\0\0\0", GST_TYPE_FIND_NONE},
    {"a packed header that cannot be true", NULL, 24, "ICE!\0\0\0\x0c\0\0\0\x10", GST_TYPE_FIND_NONE},
    {"a file shorter than the probe's bytes", NULL, 8, "D.T.\0\0\0\x20", GST_TYPE_FIND_NONE},
    {"an empty file", NULL, 0, "", GST_TYPE_FIND_NONE},
};

GST_START_TEST(test_type_finder)
{
    const gsize i = (gsize)__i__;
    gsize size = type_find_cases[i].size;
    guint8 *data;
    if (type_find_cases[i].path != NULL) {
        GBytes *bytes = read_file(type_find_cases[i].path);
        gsize whole = 0;
        const guint8 *contents = g_bytes_get_data(bytes, &whole);
        size = size == 0 ? whole : size;
        data = g_memdup2(contents, size);
        g_bytes_unref(bytes);
    } else {
        data = g_malloc(size + 1);
        memset(data, 'Z', size);
        memcpy(data, type_find_cases[i].head, MIN(size, OMBREL_PROBE_BYTES));
    }
    GstTypeFindProbability p = GST_TYPE_FIND_NONE;
    GstCaps *caps = gst_type_find_helper_for_data(NULL, data, size, &p);
    g_free(data);
    if (type_find_cases[i].probability == GST_TYPE_FIND_NONE) {
        fail_if(is_dtm(caps), "%s taken for a module", type_find_cases[i].what);
    } else {
        fail_unless(is_dtm(caps), "%s not taken for a module", type_find_cases[i].what);
        fail_unless_equals_int(p, type_find_cases[i].probability);
    }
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
    tcase_add_loop_test(tc, test_controls, 0, 2 * G_N_ELEMENTS(control_cases));
    tcase_add_test(tc, test_tracks_beyond_the_song_while_playing);
    tcase_add_test(tc, test_track_lists);
    tcase_add_loop_test(tc, test_repeats, 0, 2);
    tcase_add_loop_test(tc, test_type_finder, 0, G_N_ELEMENTS(type_find_cases));
    return s;
}

/* Expands to a main that initialises GStreamer's check support and runs ombreldec_suite, a name it
   builds from its argument, so the two must stay in step. */
GST_CHECK_MAIN(ombreldec)
