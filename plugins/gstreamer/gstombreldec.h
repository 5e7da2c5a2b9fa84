/* SPDX-License-Identifier: MIT */
/* ombreldec: plays DTM modules (audio/x-dtm) as interleaved stereo audio. */
#ifndef GST_OMBREL_DEC_H
#define GST_OMBREL_DEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_OMBREL_DEC (gst_ombrel_dec_get_type())
G_DECLARE_FINAL_TYPE(GstOmbrelDec, gst_ombrel_dec, GST, OMBREL_DEC, GstElement)

G_END_DECLS

#endif
