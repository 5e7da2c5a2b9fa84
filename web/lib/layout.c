/* SPDX-License-Identifier: MIT */
/* The C API's structures as web/lib/api.js reads them from the
 * WebAssembly memory (wasm32: 4-byte pointers and size_t, 8-byte int64_t
 * and double). A change of the header that moves a field stops the build
 * here instead of misreading it in the browser. */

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
