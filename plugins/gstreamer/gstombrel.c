/* SPDX-License-Identifier: MIT */
/*
 * libgstombrel: the GStreamer plug-in for DTM modules, on libombrel: the
 * ombreldec element and the audio/x-dtm type finder.
 */
#include "gstombreldec.h"
#include "gstombreltypefind.h"

#include <ombrel/ombrel.h>

#ifndef OMBREL_GST_VERSION
#define OMBREL_GST_VERSION OMBREL_VERSION_STRING
#endif
#ifndef OMBREL_GST_PACKAGE
#define OMBREL_GST_PACKAGE "Ombrel"
#endif
#ifndef OMBREL_GST_ORIGIN
#define OMBREL_GST_ORIGIN "Unknown package origin"
#endif

static gboolean gst_ombrel_plugin_init(GstPlugin *plugin)
{
    return gst_ombrel_type_find_register(plugin) &&
           gst_element_register(plugin, "ombreldec", GST_RANK_PRIMARY, GST_TYPE_OMBREL_DEC);
}

#define PACKAGE "ombrel"
/* GStreamer's descriptor leaves its reserved fields to zero. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ombrel, "DTM modules (Digital Tracker) on libombrel",
                  gst_ombrel_plugin_init, OMBREL_GST_VERSION, "MIT/X11", OMBREL_GST_PACKAGE, OMBREL_GST_ORIGIN)
#pragma GCC diagnostic pop
