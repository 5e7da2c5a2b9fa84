/* SPDX-License-Identifier: MIT */
/*
 * The listener's controls of ombreldec's mix: the repeats, the stereo
 * separation, the gain and the tracks muted and soloed, as the element's
 * properties set them, and their application to a song.
 */
#ifndef GST_OMBREL_CONTROLS_H
#define GST_OMBREL_CONTROLS_H

#include <glib.h>
#include <ombrel/ombrel.h>

G_BEGIN_DECLS

typedef struct {
    int repeats;      /* as ombrel_settings.repeats */
    int separation;   /* per cent, as OMBREL_KEY_SEPARATION */
    int gain_half_db; /* as OMBREL_KEY_GAIN */
    guint32 muted;    /* bit t for track t, numbered from 0 */
    guint32 soloed;
} GstOmbrelControls;

/* Nothing repeated, muted or soloed; separation 100, gain 0 dB: the song's
 * own mix. */
void gst_ombrel_controls_init(GstOmbrelControls *controls);

/* Reads a list of tracks numbered from 1, as `ombrel render --mute` takes
 * it ("2,5", "1-4,7"; "" for none) into a mask of tracks numbered from 0.
 * Returns FALSE for anything else, leaving *mask as it was. */
gboolean gst_ombrel_tracks_parse(const char *text, guint32 *mask);

/* Gives `song` the controls of `wanted` that differ from `applied` (all of
 * them when applied is NULL), and records in `applied` what it took. Muted
 * or soloed tracks beyond the song's are not taken (the tracks stay as they
 * were) and put the reason into why; the other controls are taken all the
 * same. Returns OMBREL_OK, OMBREL_ERROR_ARGUMENT for tracks beyond the
 * song's, or the library's status for a control it refused. */
ombrel_status gst_ombrel_controls_apply(ombrel_song *song, const GstOmbrelControls *wanted,
                                        GstOmbrelControls *applied, char *why, gsize why_size);

G_END_DECLS

#endif
