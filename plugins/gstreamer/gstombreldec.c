/* SPDX-License-Identifier: MIT */
/*
 * ombreldec, the GStreamer decoder element for DTM modules, on libombrel.
 *
 * The element gathers the whole file as upstream pushes it, up to the end
 * of the stream, opens a song, and pushes interleaved stereo S16 or F32 at
 * the rate agreed with downstream (44100 Hz S16 when downstream takes it)
 * from a task of its own. Seeks in TIME are the library's: exact, and the
 * same samples whichever way the song got there.
 *
 * The sink pad never pulls, even from upstreams that could be pulled from:
 * a task started by a pull activation runs while whoever activates the
 * element may still be linking it. decodebin does that from typefind's
 * streaming thread: it links the source pad to a pad of its own, brings the
 * element to PAUSED (which activates the sink pad) and only then blocks that
 * pad until it is exposed and linked on; a buffer from a task already running
 * can get there in between, fails as not-linked, and the pipeline never
 * prerolls. Pushed to, the element sees its first byte only once upstream's
 * thread has left decodebin's set-up, and starts its task at the end of the
 * file.
 *
 * The listener's controls are properties (repeats, stereo-separation, gain,
 * mute, solo) that can change while the song plays: the task gives the song
 * what changed before it renders its next buffer, and the library's rule
 * holds from there (the change is heard from the second of the library's
 * blocks handed out after it). Tracks beyond the song's fail the file when
 * it opens, and are refused with a warning while it plays.
 *
 * A file the library refuses gets one error, with the library's reason, and
 * nothing else: no task, nothing downstream (not even an end of stream, which
 * would only park the thread in the sink's preroll wait), no second error
 * from upstream (which is told to stop as at an end). The application stops
 * the pipeline when it reads the error.
 */
#include "gstombreldec.h"

#include "gstombrel.h"
#include "gstombrelcontrols.h"

#include <gst/audio/audio.h>
#include <gst/tag/tag.h>
#include <ombrel/ombrel.h>

#define GST_OMBREL_DEC_FRAMES_PER_BUFFER 1024u

GST_DEBUG_CATEGORY_STATIC(gst_ombrel_dec_debug);
#define GST_CAT_DEFAULT gst_ombrel_dec_debug

#define OMBREL_S16 GST_AUDIO_NE(S16)
#define OMBREL_F32 GST_AUDIO_NE(F32)

static GstStaticPadTemplate gst_ombrel_dec_sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-dtm"));

static GstStaticPadTemplate gst_ombrel_dec_src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { " OMBREL_S16 ", " OMBREL_F32 " }, "
                    "rate = (int) [ 8000, 192000 ], channels = (int) 2, layout = (string) interleaved"));

struct _GstOmbrelDec {
    GstElement parent;
    GstPad *sinkpad;
    GstPad *srcpad;

    /* Streaming state: touched by the task, by the chain function before the
     * task starts, and by seeks with the sink pad's stream lock held. */
    GByteArray *data;     /* the file as read so far */
    gboolean complete;    /* data holds the whole file */
    ombrel_song *song;
    int rate;
    gboolean f32;
    gboolean caps_sent;
    gboolean stream_start_sent;
    gboolean need_segment; /* segment (and tags after the first) before the next buffer */
    gboolean tags_sent;
    gboolean discont;
    GstSegment segment;
    guint32 seek_seqnum;  /* 0: no seek yet */
    GstClockTime base;    /* the song time the frames below count from */
    guint64 frames;       /* frames pushed since base */

    /* The controls the song has taken. */
    GstOmbrelControls applied;

    /* The file was refused (its error is posted, nothing more happens):
     * set by the streaming threads, read by seeks. */
    gint failed;

    /* Read by queries on any thread: under the object lock. */
    GstClockTime position;
    GstClockTime duration; /* GST_CLOCK_TIME_NONE until the song is open */

    /* The properties, set on any thread: under the object lock. */
    GstOmbrelControls controls;
    gchar *mute;
    gchar *solo;
    gboolean controls_changed; /* since the song last took them */
};

enum {
    PROP_0,
    PROP_REPEATS,
    PROP_STEREO_SEPARATION,
    PROP_GAIN,
    PROP_MUTE,
    PROP_SOLO,
};

G_DEFINE_TYPE_WITH_CODE(GstOmbrelDec, gst_ombrel_dec, GST_TYPE_ELEMENT,
                        GST_DEBUG_CATEGORY_INIT(gst_ombrel_dec_debug, "ombreldec", 0, "DTM module decoder"))

static void gst_ombrel_dec_loop(GstPad *pad);

/* --- the song --------------------------------------------------------------- */

static void gst_ombrel_dec_set_position(GstOmbrelDec *self, GstClockTime position)
{
    GST_OBJECT_LOCK(self);
    self->position = position;
    GST_OBJECT_UNLOCK(self);
}

static GstClockTime gst_ombrel_dec_frames_to_time(guint64 frames, int rate)
{
    return gst_util_uint64_scale_int(frames, GST_SECOND, rate);
}

/* The song's length, its repeats counted, as the duration queries give it. */
static void gst_ombrel_dec_update_duration(GstOmbrelDec *self)
{
    double ms = ombrel_length_ms(self->song);
    GST_OBJECT_LOCK(self);
    self->duration = ms < 0 ? GST_CLOCK_TIME_NONE : (GstClockTime)(ms * GST_MSECOND + 0.5);
    GST_OBJECT_UNLOCK(self);
}

/* The controls as the properties stand, and whether they changed since the
 * song last took them (no longer, once read). */
static gboolean gst_ombrel_dec_read_controls(GstOmbrelDec *self, GstOmbrelControls *controls)
{
    GST_OBJECT_LOCK(self);
    *controls = self->controls;
    gboolean changed = self->controls_changed;
    self->controls_changed = FALSE;
    GST_OBJECT_UNLOCK(self);
    return changed;
}

/* Gives the song the controls changed since it last took them, before the
 * next render. Tracks beyond the song's are refused with a warning; a new
 * repeat count gives a new duration. */
static void gst_ombrel_dec_take_controls(GstOmbrelDec *self)
{
    GstOmbrelControls wanted;
    if (!gst_ombrel_dec_read_controls(self, &wanted)) {
        return;
    }
    int repeats = self->applied.repeats;
    char why[128] = "";
    ombrel_status status = gst_ombrel_controls_apply(self->song, &wanted, &self->applied, why, sizeof why);
    if (status == OMBREL_ERROR_ARGUMENT) {
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("Cannot change the tracks heard: %s", why), (NULL));
    } else if (status != OMBREL_OK) {
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("Cannot change the mix: %s", ombrel_status_message(status)),
                            (NULL));
    }
    if (self->applied.repeats != repeats) {
        gst_ombrel_dec_update_duration(self);
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
    }
}

/* Opens the song at `rate` from the file read, with the controls as the
 * properties stand, or posts an element error with the library's reason. */
static gboolean gst_ombrel_dec_open_song(GstOmbrelDec *self, int rate)
{
    GstOmbrelControls wanted;
    gst_ombrel_dec_read_controls(self, &wanted);
    ombrel_settings settings;
    ombrel_settings_init(&settings);
    settings.rate = rate;
    settings.repeats = wanted.repeats;
    char why[256] = "";
    ombrel_song *song = NULL;
    ombrel_status status = ombrel_open_memory(self->data->data, self->data->len, &settings, &song, why, sizeof why);
    GstOmbrelControls applied;
    gst_ombrel_controls_init(&applied);
    applied.repeats = wanted.repeats;
    if (status == OMBREL_OK) {
        status = gst_ombrel_controls_apply(song, &wanted, &applied, why, sizeof why);
    }
    if (status != OMBREL_OK && song != NULL) {
        ombrel_close(song);
        song = NULL;
        if (status == OMBREL_ERROR_ARGUMENT) {
            GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Cannot play this module: %s", why), (NULL));
            return FALSE;
        }
        g_strlcpy(why, ombrel_status_message(status), sizeof why);
    }
    if (status != OMBREL_OK) {
        if (status == OMBREL_ERROR_MEMORY) {
            GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Cannot play this module: %s", why), (NULL));
        } else if (status == OMBREL_ERROR_FORMAT) {
            GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Cannot play this module: %s", why), (NULL));
        } else if (status == OMBREL_ERROR_UNSUPPORTED || status == OMBREL_ERROR_TOO_LARGE) {
            GST_ELEMENT_ERROR(self, STREAM, CODEC_NOT_FOUND, ("Cannot play this module: %s", why), (NULL));
        } else {
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Cannot play this module: %s", why), (NULL));
        }
        return FALSE;
    }
    ombrel_close(self->song);
    self->song = song;
    self->rate = rate;
    self->applied = applied;
    gst_ombrel_dec_update_duration(self);
    return TRUE;
}

static GstTagList *gst_ombrel_dec_song_tags(GstOmbrelDec *self)
{
    ombrel_info info;
    ombrel_get_info(self->song, &info);
    GstTagList *tags = gst_tag_list_new_empty();
    if (info.title[0] != '\0') {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, info.title, NULL);
    }
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC,
                     info.packed ? "Digital Tracker module (Pack-Ice)" : "Digital Tracker module", NULL);
    if (GST_CLOCK_TIME_IS_VALID(self->duration)) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, (guint64)self->duration, NULL);
    }
    /* The instruments' names, one a line, as trackers show them (musicians
     * write their messages there); the unnamed ones left out. */
    GString *names = g_string_new(NULL);
    for (int i = 0; i < info.instruments; ++i) {
        ombrel_instrument instrument;
        if (ombrel_get_instrument(self->song, i, &instrument) == OMBREL_OK && instrument.name[0] != '\0') {
            g_string_append_printf(names, "%s%s", names->len > 0 ? "\n" : "", instrument.name);
        }
    }
    if (names->len > 0) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_COMMENT, names->str, NULL);
    }
    g_string_free(names, TRUE);
    return tags;
}

/* Picks the output format downstream takes: 44100 Hz S16 when it can,
 * else the rate nearest 44100 and S16 before F32. */
static gboolean gst_ombrel_dec_choose_format(GstOmbrelDec *self, int *rate, gboolean *f32, GstCaps **chosen)
{
    GstCaps *templ = gst_pad_get_pad_template_caps(self->srcpad);
    GstCaps *peer = gst_pad_peer_query_caps(self->srcpad, templ);
    gst_caps_unref(templ);
    if (peer == NULL || gst_caps_is_empty(peer)) {
        if (peer != NULL) {
            gst_caps_unref(peer);
        }
        return FALSE;
    }
    GstCaps *preferred = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, OMBREL_S16, "rate", G_TYPE_INT,
                                             OMBREL_DEFAULT_RATE, "channels", G_TYPE_INT, 2, "layout",
                                             G_TYPE_STRING, "interleaved", NULL);
    GstCaps *caps = gst_caps_intersect(peer, preferred);
    gst_caps_unref(preferred);
    if (gst_caps_is_empty(caps)) {
        gst_caps_unref(caps);
        caps = gst_caps_truncate(gst_caps_make_writable(peer));
        peer = NULL;
        GstStructure *s = gst_caps_get_structure(caps, 0);
        gst_structure_fixate_field_nearest_int(s, "rate", OMBREL_DEFAULT_RATE);
        gst_structure_fixate_field_string(s, "format", OMBREL_S16);
    }
    if (peer != NULL) {
        gst_caps_unref(peer);
    }
    caps = gst_caps_fixate(caps);
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps) || info.channels != 2) {
        gst_caps_unref(caps);
        return FALSE;
    }
    *rate = info.rate;
    *f32 = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32;
    *chosen = caps;
    return TRUE;
}

/* Agrees on caps with downstream (again after a reconfigure); a new rate
 * reopens the song and seeks it to where it stands. */
static GstFlowReturn gst_ombrel_dec_negotiate(GstOmbrelDec *self)
{
    int rate = 0;
    gboolean f32 = FALSE;
    GstCaps *caps = NULL;
    if (!gst_ombrel_dec_choose_format(self, &rate, &f32, &caps)) {
        return GST_PAD_IS_FLUSHING(self->srcpad) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
    }
    if (rate != self->rate) {
        GstClockTime now = self->base + gst_ombrel_dec_frames_to_time(self->frames, self->rate);
        if (!gst_ombrel_dec_open_song(self, rate)) {
            gst_caps_unref(caps);
            g_atomic_int_set(&self->failed, TRUE);
            return GST_FLOW_ERROR;
        }
        self->base = now;
        self->frames = 0;
        if (now > 0) {
            ombrel_seek(self->song, (double)now / GST_MSECOND);
        }
    }
    self->f32 = f32;
    GST_DEBUG_OBJECT(self, "output caps %" GST_PTR_FORMAT, caps);
    gboolean ok = gst_pad_set_caps(self->srcpad, caps);
    gst_caps_unref(caps);
    if (!ok) {
        /* A flushing seek stops caps as it stops buffers: the task pauses
         * and agrees again once the seek restarts it. */
        gboolean flushing = GST_PAD_IS_FLUSHING(self->srcpad);
        GST_DEBUG_OBJECT(self, "caps not taken (%s)", flushing ? "flushing" : "refused");
        return flushing ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
    }
    self->caps_sent = TRUE;
    return GST_FLOW_OK;
}

/* --- streaming ---------------------------------------------------------------- */

static void gst_ombrel_dec_push_stream_start(GstOmbrelDec *self)
{
    gchar *id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), NULL);
    GstEvent *event = gst_event_new_stream_start(id);
    g_free(id);
    guint group = 0;
    GstEvent *upstream = gst_pad_get_sticky_event(self->sinkpad, GST_EVENT_STREAM_START, 0);
    if (upstream != NULL) {
        if (gst_event_parse_group_id(upstream, &group)) {
            gst_event_set_group_id(event, group);
        }
        gst_event_unref(upstream);
    } else {
        gst_event_set_group_id(event, gst_util_group_id_next());
    }
    gst_pad_push_event(self->srcpad, event);
    self->stream_start_sent = TRUE;
}

static void gst_ombrel_dec_push_end(GstOmbrelDec *self)
{
    if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        gint64 stop = GST_CLOCK_TIME_IS_VALID(self->segment.stop) ? (gint64)self->segment.stop
                                                                   : (gint64)(self->base + gst_ombrel_dec_frames_to_time(self->frames, self->rate));
        GstMessage *message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, stop);
        GstEvent *event = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
        if (self->seek_seqnum != 0) {
            gst_message_set_seqnum(message, self->seek_seqnum);
            gst_event_set_seqnum(event, self->seek_seqnum);
        }
        gst_element_post_message(GST_ELEMENT(self), message);
        gst_pad_push_event(self->srcpad, event);
    } else {
        GstEvent *event = gst_event_new_eos();
        if (self->seek_seqnum != 0) {
            gst_event_set_seqnum(event, self->seek_seqnum);
        }
        gst_pad_push_event(self->srcpad, event);
    }
}

static GstFlowReturn gst_ombrel_dec_push_block(GstOmbrelDec *self)
{
    GstClockTime pts = self->base + gst_ombrel_dec_frames_to_time(self->frames, self->rate);
    guint64 frames = GST_OMBREL_DEC_FRAMES_PER_BUFFER;
    if (GST_CLOCK_TIME_IS_VALID(self->segment.stop)) {
        if (pts >= self->segment.stop) {
            return GST_FLOW_EOS;
        }
        /* Frames whose start lies before the stop. */
        guint64 stop_frame = gst_util_uint64_scale_int_ceil(self->segment.stop - self->base, self->rate, GST_SECOND);
        if (stop_frame - self->frames < frames) {
            frames = stop_frame - self->frames;
        }
    }
    gsize frame_bytes = self->f32 ? 2 * sizeof(float) : 2 * sizeof(int16_t);
    GstBuffer *buffer = gst_buffer_new_allocate(NULL, frames * frame_bytes, NULL);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    gst_ombrel_dec_take_controls(self);
    size_t rendered = 0;
    ombrel_status status = self->f32 ? ombrel_render_f32(self->song, (float *)map.data, frames, &rendered)
                                     : ombrel_render_s16(self->song, (int16_t *)map.data, frames, &rendered);
    gst_buffer_unmap(buffer, &map);
    if (status != OMBREL_OK || rendered == 0) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    gst_buffer_set_size(buffer, rendered * frame_bytes);
    guint64 first = gst_util_uint64_scale_int_round(self->base, self->rate, GST_SECOND) + self->frames;
    self->frames += rendered;
    GstClockTime end = self->base + gst_ombrel_dec_frames_to_time(self->frames, self->rate);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = end - pts;
    GST_BUFFER_OFFSET(buffer) = first;
    GST_BUFFER_OFFSET_END(buffer) = first + rendered;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    gst_ombrel_dec_set_position(self, end);
    return gst_pad_push(self->srcpad, buffer);
}

static void gst_ombrel_dec_loop(GstPad *pad)
{
    GstOmbrelDec *self = GST_OMBREL_DEC(GST_PAD_PARENT(pad));
    GstFlowReturn ret = GST_FLOW_OK;

    if (!self->stream_start_sent) {
        gst_ombrel_dec_push_stream_start(self);
    }
    if (gst_pad_check_reconfigure(self->srcpad) || !self->caps_sent) {
        ret = gst_ombrel_dec_negotiate(self);
        if (ret != GST_FLOW_OK) {
            gst_pad_mark_reconfigure(self->srcpad);
            goto pause;
        }
    }
    if (self->need_segment) {
        GstEvent *event = gst_event_new_segment(&self->segment);
        if (self->seek_seqnum != 0) {
            gst_event_set_seqnum(event, self->seek_seqnum);
        }
        gst_pad_push_event(self->srcpad, event);
        self->need_segment = FALSE;
        if (!self->tags_sent) {
            gst_pad_push_event(self->srcpad, gst_event_new_tag(gst_ombrel_dec_song_tags(self)));
            self->tags_sent = TRUE;
        }
    }
    ret = gst_ombrel_dec_push_block(self);
    if (ret == GST_FLOW_OK) {
        return;
    }

pause:
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(pad);
    if (ret == GST_FLOW_EOS) {
        gst_ombrel_dec_push_end(self);
    } else if (g_atomic_int_get(&self->failed)) {
        /* A reopen at a new rate failed: its error is posted, and as for a
         * file refused at the start, nothing more goes downstream. */
    } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(self, ret);
        gst_pad_push_event(self->srcpad, gst_event_new_eos());
    }
}

/* --- sink pad ----------------------------------------------------------------- */

/* At the end of the file: opens the song, at the default rate until
 * downstream says otherwise, and starts the task that plays it. A file that
 * does not open gets its one error and no task: nothing goes downstream. */
static gboolean gst_ombrel_dec_start_playing(GstOmbrelDec *self)
{
    self->complete = TRUE;
    if (!gst_ombrel_dec_open_song(self, OMBREL_DEFAULT_RATE)) {
        g_atomic_int_set(&self->failed, TRUE);
        return TRUE;
    }
    if (self->base > 0) {
        ombrel_seek(self->song, (double)self->base / GST_MSECOND);
    }
    return gst_pad_start_task(self->sinkpad, (GstTaskFunction)gst_ombrel_dec_loop, self->sinkpad, NULL);
}

/* Gathers the file. One byte past the largest file the library takes
 * ends the gathering: the library refuses what is held, with its reason. */
static GstFlowReturn gst_ombrel_dec_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    (void)pad;
    GstOmbrelDec *self = GST_OMBREL_DEC(parent);
    if (self->complete) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Cannot read the data from upstream"), (NULL));
        self->complete = TRUE;
        g_atomic_int_set(&self->failed, TRUE);
        return GST_FLOW_EOS;
    }
    gsize room = GST_OMBREL_MAX_FILE_BYTES + 1 - self->data->len;
    gboolean whole = map.size >= room;
    g_byte_array_append(self->data, map.data, (guint)MIN(map.size, room));
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (whole) {
        /* Upstream is told to stop as at an end: the error is ours alone. */
        gst_ombrel_dec_start_playing(self);
        return GST_FLOW_EOS;
    }
    return GST_FLOW_OK;
}

static gboolean gst_ombrel_dec_sink_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    GstOmbrelDec *self = GST_OMBREL_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        /* The file is whole: playing starts from a task of our own. */
        gst_event_unref(event);
        if (!self->complete) {
            return gst_ombrel_dec_start_playing(self);
        }
        return TRUE;
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_STREAM_START:
    case GST_EVENT_TAG:
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
        /* Upstream's byte stream: the element makes its own. */
        gst_event_unref(event);
        return TRUE;
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean gst_ombrel_dec_sink_activate_mode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active)
{
    (void)parent;
    if (mode != GST_PAD_MODE_PUSH) {
        return FALSE;
    }
    /* The task, started at the end of the file, stops with the pad. */
    return active ? TRUE : gst_pad_stop_task(pad);
}

/* --- source pad ---------------------------------------------------------------- */

static gboolean gst_ombrel_dec_seek(GstOmbrelDec *self, GstEvent *event)
{
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME) {
        GST_DEBUG_OBJECT(self, "seeks only in time");
        return FALSE;
    }
    if (rate <= 0.0) {
        GST_DEBUG_OBJECT(self, "no reverse playback");
        return FALSE;
    }
    if (g_atomic_int_get(&self->failed)) {
        GST_DEBUG_OBJECT(self, "no song to seek in");
        return FALSE;
    }
    guint32 seqnum = gst_event_get_seqnum(event);
    gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        GstEvent *start_event = gst_event_new_flush_start();
        gst_event_set_seqnum(start_event, seqnum);
        gst_pad_push_event(self->srcpad, start_event);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }
    GST_PAD_STREAM_LOCK(self->sinkpad);
    if (flush) {
        GstEvent *stop_event = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(stop_event, seqnum);
        gst_pad_push_event(self->srcpad, stop_event);
    }
    gboolean update = FALSE;
    gst_segment_do_seek(&self->segment, rate, format, flags, start_type, start, stop_type, stop, &update);
    GstClockTime target = self->segment.position;
    if (!flush) {
        /* The running segment goes on until here, the new one from here. */
        self->segment.base = gst_segment_to_running_time(&self->segment, GST_FORMAT_TIME, self->segment.start);
    }
    self->base = target;
    self->frames = 0;
    self->need_segment = TRUE;
    self->discont = TRUE;
    self->seek_seqnum = seqnum;
    if (self->song != NULL) {
        ombrel_seek(self->song, (double)target / GST_MSECOND);
    }
    gst_ombrel_dec_set_position(self, target);
    if (self->complete && !g_atomic_int_get(&self->failed)) {
        gst_pad_start_task(self->sinkpad, (GstTaskFunction)gst_ombrel_dec_loop, self->sinkpad, NULL);
    }
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return TRUE;
}

static gboolean gst_ombrel_dec_src_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    GstOmbrelDec *self = GST_OMBREL_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEEK: {
        gboolean ok = gst_ombrel_dec_seek(self, event);
        gst_event_unref(event);
        return ok;
    }
    case GST_EVENT_RECONFIGURE:
        /* Seen by the task through the pad's flag. */
        gst_event_unref(event);
        return TRUE;
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean gst_ombrel_dec_src_query(GstPad *pad, GstObject *parent, GstQuery *query)
{
    GstOmbrelDec *self = GST_OMBREL_DEC(parent);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, NULL);
        GST_OBJECT_LOCK(self);
        GstClockTime duration = self->duration;
        GST_OBJECT_UNLOCK(self);
        if (format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(duration)) {
            return FALSE;
        }
        gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)duration);
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, NULL);
        if (format != GST_FORMAT_TIME) {
            return FALSE;
        }
        GST_OBJECT_LOCK(self);
        GstClockTime position = self->position;
        GST_OBJECT_UNLOCK(self);
        gst_query_set_position(query, GST_FORMAT_TIME, (gint64)position);
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
        GST_OBJECT_LOCK(self);
        GstClockTime duration = self->duration;
        GST_OBJECT_UNLOCK(self);
        if (format != GST_FORMAT_TIME) {
            gst_query_set_seeking(query, format, FALSE, -1, -1);
        } else {
            gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0,
                                  GST_CLOCK_TIME_IS_VALID(duration) ? (gint64)duration : -1);
        }
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

/* --- element ------------------------------------------------------------------- */

static void gst_ombrel_dec_reset(GstOmbrelDec *self)
{
    ombrel_close(self->song);
    self->song = NULL;
    g_byte_array_set_size(self->data, 0);
    self->complete = FALSE;
    g_atomic_int_set(&self->failed, FALSE);
    self->rate = 0;
    self->f32 = FALSE;
    self->caps_sent = FALSE;
    self->stream_start_sent = FALSE;
    self->need_segment = TRUE;
    self->tags_sent = FALSE;
    self->discont = TRUE;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->seek_seqnum = 0;
    self->base = 0;
    self->frames = 0;
    GST_OBJECT_LOCK(self);
    self->position = 0;
    self->duration = GST_CLOCK_TIME_NONE;
    GST_OBJECT_UNLOCK(self);
}

static GstStateChangeReturn gst_ombrel_dec_change_state(GstElement *element, GstStateChange transition)
{
    GstOmbrelDec *self = GST_OMBREL_DEC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        gst_ombrel_dec_reset(self);
    }
    GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_ombrel_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        gst_ombrel_dec_reset(self);
    }
    return ret;
}

/* --- properties ------------------------------------------------------------- */

/* A list of tracks for `mute` or `solo` into *mask and *text; a text that
 * is none leaves both as they were. */
static void gst_ombrel_dec_set_tracks(GstOmbrelDec *self, const char *name, const GValue *value, guint32 *mask,
                                      gchar **text)
{
    const char *tracks = g_value_get_string(value);
    guint32 parsed = 0;
    if (!gst_ombrel_tracks_parse(tracks, &parsed)) {
        g_warning("%s: %s needs track numbers from 1 to 32, such as 2,5 or 1-4,7, not \"%s\"; it stays \"%s\"",
                  GST_OBJECT_NAME(self), name, tracks, *text);
        return;
    }
    g_free(*text);
    *text = g_strdup(tracks != NULL ? tracks : "");
    *mask = parsed;
}

static void gst_ombrel_dec_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    GstOmbrelDec *self = GST_OMBREL_DEC(object);
    GST_OBJECT_LOCK(self);
    GstOmbrelControls *controls = &self->controls;
    switch (id) {
    case PROP_REPEATS:
        controls->repeats = g_value_get_int(value);
        break;
    case PROP_STEREO_SEPARATION:
        controls->separation = g_value_get_int(value);
        break;
    case PROP_GAIN: {
        /* The nearest half decibel. */
        double half_db = 2.0 * g_value_get_double(value);
        controls->gain_half_db = (int)(half_db < 0 ? half_db - 0.5 : half_db + 0.5);
        break;
    }
    case PROP_MUTE:
        gst_ombrel_dec_set_tracks(self, "mute", value, &controls->muted, &self->mute);
        break;
    case PROP_SOLO:
        gst_ombrel_dec_set_tracks(self, "solo", value, &controls->soloed, &self->solo);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    self->controls_changed = TRUE;
    GST_OBJECT_UNLOCK(self);
}

static void gst_ombrel_dec_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    GstOmbrelDec *self = GST_OMBREL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_REPEATS:
        g_value_set_int(value, self->controls.repeats);
        break;
    case PROP_STEREO_SEPARATION:
        g_value_set_int(value, self->controls.separation);
        break;
    case PROP_GAIN:
        g_value_set_double(value, self->controls.gain_half_db / 2.0);
        break;
    case PROP_MUTE:
        g_value_set_string(value, self->mute);
        break;
    case PROP_SOLO:
        g_value_set_string(value, self->solo);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_ombrel_dec_install_properties(GObjectClass *object_class)
{
    const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING;
    g_object_class_install_property(
        object_class, PROP_REPEATS,
        g_param_spec_int("repeats", "Repeats",
                         "How many more times the song plays its loop when its end comes (-1: for ever)",
                         OMBREL_REPEAT_FOREVER, G_MAXINT, 0, flags));
    g_object_class_install_property(
        object_class, PROP_STEREO_SEPARATION,
        g_param_spec_int("stereo-separation", "Stereo separation",
                         "The stereo separation in per cent: 0 mono, 100 as the song pans, 200 twice as wide",
                         OMBREL_MIN_SEPARATION, OMBREL_MAX_SEPARATION, 100, flags));
    g_object_class_install_property(
        object_class, PROP_GAIN,
        g_param_spec_double("gain", "Gain",
                            "The level of the mix before its soft clip, in dB, in steps of 0.5 (a value between two "
                            "steps goes to the nearer)",
                            OMBREL_MIN_GAIN_HALF_DB / 2.0, OMBREL_MAX_GAIN_HALF_DB / 2.0, 0.0, flags));
    g_object_class_install_property(
        object_class, PROP_MUTE,
        g_param_spec_string("mute", "Muted tracks",
                            "The tracks muted, numbered from 1, such as 2,5 or 1-4,7: a muted track plays on unheard",
                            "", flags));
    g_object_class_install_property(
        object_class, PROP_SOLO,
        g_param_spec_string("solo", "Soloed tracks",
                            "The tracks soloed, as for mute: while any is, exactly the soloed tracks are heard", "",
                            flags));
}

static void gst_ombrel_dec_finalize(GObject *object)
{
    GstOmbrelDec *self = GST_OMBREL_DEC(object);
    ombrel_close(self->song);
    g_byte_array_unref(self->data);
    g_free(self->mute);
    g_free(self->solo);
    G_OBJECT_CLASS(gst_ombrel_dec_parent_class)->finalize(object);
}

static void gst_ombrel_dec_class_init(GstOmbrelDecClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    object_class->finalize = gst_ombrel_dec_finalize;
    object_class->set_property = gst_ombrel_dec_set_property;
    object_class->get_property = gst_ombrel_dec_get_property;
    gst_ombrel_dec_install_properties(object_class);
    element_class->change_state = gst_ombrel_dec_change_state;
    gst_element_class_add_static_pad_template(element_class, &gst_ombrel_dec_sink_template);
    gst_element_class_add_static_pad_template(element_class, &gst_ombrel_dec_src_template);
    gst_element_class_set_static_metadata(element_class, "DTM module decoder", "Codec/Decoder/Audio",
                                          "Plays Digital Tracker (DTM) modules, also packed with Pack-Ice, "
                                          "with libombrel",
                                          "the Ombrel developers");
}

static void gst_ombrel_dec_init(GstOmbrelDec *self)
{
    self->sinkpad = gst_pad_new_from_static_template(&gst_ombrel_dec_sink_template, "sink");
    gst_pad_set_activatemode_function(self->sinkpad, gst_ombrel_dec_sink_activate_mode);
    gst_pad_set_chain_function(self->sinkpad, gst_ombrel_dec_chain);
    gst_pad_set_event_function(self->sinkpad, gst_ombrel_dec_sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_static_template(&gst_ombrel_dec_src_template, "src");
    gst_pad_set_event_function(self->srcpad, gst_ombrel_dec_src_event);
    gst_pad_set_query_function(self->srcpad, gst_ombrel_dec_src_query);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->data = g_byte_array_new();
    self->song = NULL;
    gst_ombrel_controls_init(&self->controls);
    gst_ombrel_controls_init(&self->applied);
    self->mute = g_strdup("");
    self->solo = g_strdup("");
    gst_ombrel_dec_reset(self);
}
