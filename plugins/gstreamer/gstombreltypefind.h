/* SPDX-License-Identifier: MIT */
/* The type finder for DTM modules, packed with Pack-Ice or not. */
#ifndef GST_OMBREL_TYPE_FIND_H
#define GST_OMBREL_TYPE_FIND_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* Registers audio/x-dtm's type finder with `plugin`. */
gboolean gst_ombrel_type_find_register(GstPlugin *plugin);

G_END_DECLS

#endif
