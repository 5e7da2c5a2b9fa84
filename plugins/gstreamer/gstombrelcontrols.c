/* SPDX-License-Identifier: MIT */
#include "gstombrelcontrols.h"

#include <stdio.h>

/* The most tracks a module has, and so the bits of a mask. */
#define GST_OMBREL_MAX_TRACKS 32

void gst_ombrel_controls_init(GstOmbrelControls *controls)
{
    controls->repeats = 0;
    controls->separation = 100;
    controls->gain_half_db = 0;
    controls->muted = 0;
    controls->soloed = 0;
}

/* A track number from 1 to GST_OMBREL_MAX_TRACKS: digits (a sign allowed
 * before them) up to `end`. */
static gboolean gst_ombrel_track_parse(const char *text, const char *end, int *track)
{
    if (text < end && (*text == '+' || *text == '-')) {
        if (*text == '-') {
            return FALSE;
        }
        ++text;
    }
    if (text == end || end - text > 12) {
        return FALSE;
    }
    long value = 0;
    for (; text < end; ++text) {
        if (*text < '0' || *text > '9') {
            return FALSE;
        }
        value = 10 * value + (*text - '0');
    }
    if (value < 1 || value > GST_OMBREL_MAX_TRACKS) {
        return FALSE;
    }
    *track = (int)value;
    return TRUE;
}

gboolean gst_ombrel_tracks_parse(const char *text, guint32 *mask)
{
    if (text == NULL || *text == '\0') {
        *mask = 0;
        return TRUE;
    }
    guint32 tracks = 0;
    for (const char *item = text;;) {
        const char *end = item;
        while (*end != '\0' && *end != ',') {
            ++end;
        }
        /* A dash after the item's first character parts a range. */
        const char *dash = item;
        while (dash + 1 < end && dash[1] != '-') {
            ++dash;
        }
        ++dash;
        int first = 0, last = 0;
        if (dash >= end) {
            if (!gst_ombrel_track_parse(item, end, &first)) {
                return FALSE;
            }
            last = first;
        } else if (!gst_ombrel_track_parse(item, dash, &first) || !gst_ombrel_track_parse(dash + 1, end, &last) ||
                   last < first) {
            return FALSE;
        }
        for (int t = first; t <= last; ++t) {
            tracks |= 1u << (t - 1);
        }
        if (*end == '\0') {
            break;
        }
        item = end + 1;
    }
    *mask = tracks;
    return TRUE;
}

/* Whether every track of `mask` is one of the song's `tracks`; if not, the
 * reason names the first beyond, as `ombrel render` does. */
static gboolean gst_ombrel_tracks_fit(guint32 mask, int tracks, char *why, gsize why_size)
{
    if (tracks >= GST_OMBREL_MAX_TRACKS || (mask >> tracks) == 0) {
        return TRUE;
    }
    int beyond = tracks;
    while ((mask >> beyond & 1u) == 0) {
        ++beyond;
    }
    snprintf(why, why_size, "track %d is beyond the song's %d %s", beyond + 1, tracks,
             tracks == 1 ? "track" : "tracks");
    return FALSE;
}

/* Mutes or solos (`set`) the tracks whose bit differs between `wanted` and
 * *applied, each bit of *applied following as its track is set. */
static ombrel_status gst_ombrel_tracks_apply(ombrel_song *song, int tracks, guint32 wanted, guint32 *applied,
                                             ombrel_status (*set)(ombrel_song *, int, int))
{
    for (int t = 0; t < tracks; ++t) {
        guint32 bit = 1u << t;
        if ((wanted & bit) != (*applied & bit)) {
            ombrel_status status = set(song, t, (wanted & bit) != 0);
            if (status != OMBREL_OK) {
                return status;
            }
            *applied ^= bit;
        }
    }
    return OMBREL_OK;
}

ombrel_status gst_ombrel_controls_apply(ombrel_song *song, const GstOmbrelControls *wanted,
                                        GstOmbrelControls *applied, char *why, gsize why_size)
{
    ombrel_status status = OMBREL_OK;
    if (wanted->repeats != applied->repeats && (status = ombrel_set_repeats(song, wanted->repeats)) != OMBREL_OK) {
        return status;
    }
    applied->repeats = wanted->repeats;
    if (wanted->separation != applied->separation &&
        (status = ombrel_set_int(song, OMBREL_KEY_SEPARATION, wanted->separation)) != OMBREL_OK) {
        return status;
    }
    applied->separation = wanted->separation;
    if (wanted->gain_half_db != applied->gain_half_db &&
        (status = ombrel_set_int(song, OMBREL_KEY_GAIN, wanted->gain_half_db)) != OMBREL_OK) {
        return status;
    }
    applied->gain_half_db = wanted->gain_half_db;

    ombrel_info info;
    ombrel_get_info(song, &info);
    if (!gst_ombrel_tracks_fit(wanted->muted, info.tracks, why, why_size) ||
        !gst_ombrel_tracks_fit(wanted->soloed, info.tracks, why, why_size)) {
        return OMBREL_ERROR_ARGUMENT;
    }
    status = gst_ombrel_tracks_apply(song, info.tracks, wanted->muted, &applied->muted, ombrel_mute_track);
    if (status == OMBREL_OK) {
        status = gst_ombrel_tracks_apply(song, info.tracks, wanted->soloed, &applied->soloed, ombrel_solo_track);
    }
    return status;
}
