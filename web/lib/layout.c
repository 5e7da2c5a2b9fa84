/* SPDX-License-Identifier: MIT */
/* The C API's structures as web/lib/api.js reads them from the
 * WebAssembly memory (wasm32: 4-byte pointers and size_t, 8-byte int64_t
 * and double), and the constants it names. A change of the header that
 * moves a field or a value stops the build here instead of misreading it
 * in the browser. */

#include <ombrel/ombrel.h>

#include <stddef.h>

_Static_assert(sizeof(void *) == 4 && sizeof(size_t) == 4, "wasm32");

_Static_assert(offsetof(ombrel_settings, rate) == 0, "settings.rate");
_Static_assert(offsetof(ombrel_settings, repeats) == 4, "settings.repeats");
_Static_assert(offsetof(ombrel_settings, max_module_bytes) == 8, "settings.max_module_bytes");
_Static_assert(sizeof(ombrel_settings) == 12, "settings");

_Static_assert(offsetof(ombrel_info, title) == 0, "info.title");
_Static_assert(offsetof(ombrel_info, tracks) == 4, "info.tracks");
_Static_assert(offsetof(ombrel_info, positions) == 8, "info.positions");
_Static_assert(offsetof(ombrel_info, restart_position) == 12, "info.restart_position");
_Static_assert(offsetof(ombrel_info, patterns) == 16, "info.patterns");
_Static_assert(offsetof(ombrel_info, instruments) == 20, "info.instruments");
_Static_assert(offsetof(ombrel_info, speed) == 24, "info.speed");
_Static_assert(offsetof(ombrel_info, tempo) == 28, "info.tempo");
_Static_assert(offsetof(ombrel_info, panoramic) == 32, "info.panoramic");
_Static_assert(offsetof(ombrel_info, packed) == 36, "info.packed");
_Static_assert(offsetof(ombrel_info, cell_format) == 40, "info.cell_format");
_Static_assert(sizeof(ombrel_info) == 44, "info");

_Static_assert(offsetof(ombrel_instrument, name) == 0, "instrument.name");
_Static_assert(offsetof(ombrel_instrument, length_bytes) == 4, "instrument.length_bytes");
_Static_assert(offsetof(ombrel_instrument, bits) == 8, "instrument.bits");
_Static_assert(offsetof(ombrel_instrument, stereo) == 12, "instrument.stereo");
_Static_assert(offsetof(ombrel_instrument, loop_start) == 16, "instrument.loop_start");
_Static_assert(offsetof(ombrel_instrument, loop_length) == 20, "instrument.loop_length");
_Static_assert(offsetof(ombrel_instrument, volume) == 24, "instrument.volume");
_Static_assert(offsetof(ombrel_instrument, finetune) == 28, "instrument.finetune");
_Static_assert(offsetof(ombrel_instrument, sample_rate) == 32, "instrument.sample_rate");
_Static_assert(sizeof(ombrel_instrument) == 36, "instrument");

_Static_assert(offsetof(ombrel_position, time_ms) == 0, "position.time_ms");
_Static_assert(offsetof(ombrel_position, frames) == 8, "position.frames");
_Static_assert(offsetof(ombrel_position, order) == 16, "position.order");
_Static_assert(offsetof(ombrel_position, pattern) == 20, "position.pattern");
_Static_assert(offsetof(ombrel_position, row) == 24, "position.row");
_Static_assert(offsetof(ombrel_position, repeat) == 28, "position.repeat");
_Static_assert(sizeof(ombrel_position) == 32, "position");

_Static_assert(offsetof(ombrel_cell, note) == 0, "cell.note");
_Static_assert(offsetof(ombrel_cell, period) == 4, "cell.period");
_Static_assert(offsetof(ombrel_cell, instrument) == 8, "cell.instrument");
_Static_assert(offsetof(ombrel_cell, volume) == 12, "cell.volume");
_Static_assert(offsetof(ombrel_cell, effect) == 16, "cell.effect");
_Static_assert(offsetof(ombrel_cell, param) == 20, "cell.param");
_Static_assert(sizeof(ombrel_cell) == 24, "cell");

_Static_assert(offsetof(ombrel_track, note) == 0, "track.note");
_Static_assert(offsetof(ombrel_track, period) == 4, "track.period");
_Static_assert(offsetof(ombrel_track, instrument) == 8, "track.instrument");
_Static_assert(offsetof(ombrel_track, volume) == 12, "track.volume");
_Static_assert(offsetof(ombrel_track, pan) == 16, "track.pan");
_Static_assert(offsetof(ombrel_track, effect) == 20, "track.effect");
_Static_assert(offsetof(ombrel_track, param) == 24, "track.param");
_Static_assert(offsetof(ombrel_track, sounding) == 28, "track.sounding");
_Static_assert(offsetof(ombrel_track, level_left) == 32, "track.level_left");
_Static_assert(offsetof(ombrel_track, level_right) == 36, "track.level_right");
_Static_assert(offsetof(ombrel_track, muted) == 40, "track.muted");
_Static_assert(offsetof(ombrel_track, soloed) == 44, "track.soloed");
_Static_assert(offsetof(ombrel_track, heard) == 48, "track.heard");
_Static_assert(sizeof(ombrel_track) == 52, "track");

_Static_assert(offsetof(ombrel_end, kind) == 0, "end.kind");
_Static_assert(offsetof(ombrel_end, position) == 4, "end.position");
_Static_assert(offsetof(ombrel_end, row) == 8, "end.row");
_Static_assert(offsetof(ombrel_end, first_ms) == 16, "end.first_ms");
_Static_assert(offsetof(ombrel_end, end_ms) == 24, "end.end_ms");
_Static_assert(sizeof(ombrel_end) == 32, "end");

/* The keys and the enums whose values api.js names. */
_Static_assert(OMBREL_KEY_REPEATS == 1 && OMBREL_KEY_RATE == 2 && OMBREL_KEY_LEVELS == 3 &&
               OMBREL_KEY_SEPARATION == 4 && OMBREL_KEY_GAIN == 5, "keys");
_Static_assert(OMBREL_END_NOTHING == 0 && OMBREL_END_PAST_LAST == 1 && OMBREL_END_COMES_BACK == 2 &&
               OMBREL_END_REPEATS == 3 && OMBREL_END_CUT == 4, "end kinds");
_Static_assert(OMBREL_ERROR_TOO_FAR == -7 && OMBREL_ERROR_NOT_REACHED == -8, "statuses");
_Static_assert(OMBREL_ANY_ROW == -1 && OMBREL_HIGHEST_NOTE == 195 && OMBREL_PATTERNS == 256 &&
               OMBREL_CELL_TEXT_SIZE == 14 && OMBREL_NOTE_TEXT_SIZE == 4, "limits");
_Static_assert(OMBREL_MIN_SEPARATION == 0 && OMBREL_MAX_SEPARATION == 200 && OMBREL_MIN_GAIN_HALF_DB == -48 &&
               OMBREL_MAX_GAIN_HALF_DB == 24, "controls");
