/* SPDX-License-Identifier: MIT */
/*
 * The type finder for DTM modules: audio/x-dtm for DTM images and Pack-Ice
 * packed ones, by content.
 */
#include "gstombreltypefind.h"

#include "gstombrel.h"

#include <ombrel/ombrel.h>

#include <string.h>

/* A DTM image starts with its "D.T." chunk; a Pack-Ice image with "ICE!",
 * its packed and its unpacked length. A packed image seen whole is opened
 * to be sure it holds a module (Pack-Ice packs anything). */
static void gst_ombrel_type_find(GstTypeFind *find, gpointer user_data)
{
    GstCaps *caps = user_data;
    const guint8 *head = gst_type_find_peek(find, 0, 8);
    if (head == NULL) {
        return;
    }
    if (memcmp(head, "D.T.", 4) == 0) {
        guint32 length = GST_READ_UINT32_BE(head + 4);
        gst_type_find_suggest(find, length >= 8 && length < 65536 ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY,
                              caps);
        return;
    }
    if (memcmp(head, "ICE!", 4) != 0) {
        return;
    }
    const guint8 *header = gst_type_find_peek(find, 0, 12);
    if (header == NULL) {
        return;
    }
    guint32 packed = GST_READ_UINT32_BE(header + 4);
    guint32 unpacked = GST_READ_UINT32_BE(header + 8);
    if (packed <= 12 || unpacked == 0 || packed > GST_OMBREL_MAX_FILE_BYTES) {
        return;
    }
    guint64 length = gst_type_find_get_length(find);
    if (length != 0 && packed > length) {
        /* Cut short: the decoder says so. */
        gst_type_find_suggest(find, GST_TYPE_FIND_POSSIBLE, caps);
        return;
    }
    const guint8 *whole = gst_type_find_peek(find, 0, packed);
    if (whole == NULL) {
        gst_type_find_suggest(find, GST_TYPE_FIND_LIKELY, caps);
        return;
    }
    ombrel_song *song = NULL;
    ombrel_status status = ombrel_open_memory(whole, packed, NULL, &song, NULL, 0);
    ombrel_close(song);
    if (status == OMBREL_OK) {
        gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, caps);
    } else if (status == OMBREL_ERROR_UNSUPPORTED || status == OMBREL_ERROR_TOO_LARGE ||
               status == OMBREL_ERROR_MEMORY) {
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
