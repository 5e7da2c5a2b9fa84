/* SPDX-License-Identifier: MIT */
/*
 * The type finder for DTM modules: audio/x-dtm for DTM images and Pack-Ice
 * packed ones, by content, as the library's probe tells them.
 */
#include "gstombreltypefind.h"

#include <ombrel/ombrel.h>

/* What the library's content probe finds in the file's first bytes (a
 * shorter file given whole): a DTM image is one for sure; a Pack-Ice image
 * likely (Pack-Ice packs any file, and the decoder says what a packed file
 * holds when it opens it). */
static void gst_ombrel_type_find(GstTypeFind *find, gpointer user_data)
{
    GstCaps *caps = user_data;
    guint64 size = OMBREL_PROBE_BYTES;
    const guint8 *head = gst_type_find_peek(find, 0, (guint)size);
    if (head == NULL) {
        size = gst_type_find_get_length(find);
        if (size == 0 || size >= OMBREL_PROBE_BYTES || (head = gst_type_find_peek(find, 0, (guint)size)) == NULL) {
            return;
        }
    }
    ombrel_content content = OMBREL_CONTENT_NONE;
    ombrel_probe(head, (size_t)size, &content);
    if (content == OMBREL_CONTENT_MODULE) {
        gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, caps);
    } else if (content == OMBREL_CONTENT_PACKED) {
        gst_type_find_suggest(find, GST_TYPE_FIND_LIKELY, caps);
    }
}

gboolean gst_ombrel_type_find_register(GstPlugin *plugin)
{
    GstCaps *caps = gst_caps_new_empty_simple("audio/x-dtm");
    /* Above the other type finders: MPEG's take these files for video. */
    gboolean ok = gst_type_find_register(plugin, "audio/x-dtm", GST_RANK_PRIMARY + 1, gst_ombrel_type_find, "dtm",
                                         caps, gst_caps_ref(caps), (GDestroyNotify)gst_caps_unref);
    gst_caps_unref(caps);
    return ok;
}
