// SPDX-License-Identifier: MIT
// JavaScript over libombrel's C API compiled to WebAssembly (ombrel.wasm
// with emscripten's module factory, ombrel-wasm.js). The same code runs on
// a page, in an audio worklet, in workers and under Node: it never looks at
// the environment. Where the WebAssembly comes from is the entry modules'
// business (index.js for browsers and workers, node.js for Node); they
// build loadOmbrel with `loader` below.
//
// The structures are read at the offsets web/lib/layout.c checks at build
// time (wasm32: 4-byte pointers and size_t); texts are decoded by
// emscripten's UTF8ToString (which does without TextDecoder where the
// global scope has none, as in an audio worklet).

import createOmbrelModule from './ombrel-wasm.js';

export const Status = Object.freeze({
  OK: 0,
  ENDED: 1,
  ERROR_ARGUMENT: -1,
  ERROR_READ: -2,
  ERROR_FORMAT: -3,
  ERROR_UNSUPPORTED: -4,
  ERROR_TOO_LARGE: -5,
  ERROR_MEMORY: -6,
  // A seek more than 24 hours into a song that repeats for ever.
  ERROR_TOO_FAR: -7,
  // The song's flow never reaches that order position (or row) on its first
  // pass: a jump there, or the question when, is refused.
  ERROR_NOT_REACHED: -8,
});

export const REPEAT_FOREVER = -1;
export const MIN_RATE = 8000;
export const MAX_RATE = 192000;

// What a file holds by its first bytes (Ombrel.probe).
export const Content = Object.freeze({
  NONE: 0,
  MODULE: 1,
  PACKED: 2,
});
// The bytes probe needs: a file's first 12.
export const PROBE_BYTES = 12;

// The settings of an open song by key (Song.setInt, Song.getInt).
export const Key = Object.freeze({
  REPEATS: 1,
  RATE: 2, // read only
  LEVELS: 3,
  SEPARATION: 4,
  GAIN: 5, // in half decibels
});

// Why a song ends where it ends (Song.end).
export const EndKind = Object.freeze({
  NOTHING: 0,
  PAST_LAST: 1,
  COMES_BACK: 2,
  REPEATS: 3,
  CUT: 4,
});

// A row argument of Song.positionTime and Song.jump: wherever the song's
// flow first enters the position.
export const ANY_ROW = -1;
// Note numbers: 12 * octave + semitone + 1 (C-4 is 49), 0 for none.
export const HIGHEST_NOTE = 195;
// Pattern numbers of the order list: 0 .. PATTERNS - 1.
export const PATTERNS = 256;
// The stereo separation in per cent, and the gain in dB (half-dB steps).
export const MIN_SEPARATION = 0;
export const MAX_SEPARATION = 200;
export const MIN_GAIN_DB = -24;
export const MAX_GAIN_DB = 12;

const REASON_BYTES = 512;
const SETTINGS_BYTES = 12;
// The largest structure read through the scratch block (ombrel_info).
const STRUCT_BYTES = 44;
// ombrel_cell and ombrel_track as web/lib/layout.c checks them.
const CELL_BYTES = 24;
const TRACK_BYTES = 52;
const CELL_TEXT_BYTES = 14;
// The most frames one render call takes (a quarter of the 32-bit memory).
const MAX_FRAMES_PER_CALL = 1 << 27;

// A refusal of the library: its status and one line saying why.
export class OmbrelError extends Error {
  constructor(status, reason) {
    super(reason);
    this.name = 'OmbrelError';
    this.status = status;
  }
}

// Any typed array or ArrayBuffer as its bytes (no copy).
const asBytes = (bytes) => (ArrayBuffer.isView(bytes)
  ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes));

// A whole number the C API takes as an int (a wrong one would be cut by
// the conversion to WebAssembly, not refused).
function wholeNumber(what, value) {
  if (!Number.isSafeInteger(value)) throw new RangeError(`${what} must be a whole number (got ${value})`);
  return value;
}

// Starts the library on a compiled WebAssembly.Module, or on the bytes of
// ombrel.wasm. The WebAssembly is instantiated here, never fetched by the
// generated code (which knows nothing of where it lies).
async function startOmbrel(wasm) {
  const wasmModule = wasm instanceof WebAssembly.Module ? wasm : await WebAssembly.compile(wasm);
  return new Promise((resolve, reject) => {
    const instantiateWasm = (imports, receive) => {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule), reject);
      return {};
    };
    // locateFile keeps the factory from working out a URL of its own (an
    // audio worklet has no URL class).
    createOmbrelModule({ instantiateWasm, locateFile: (name) => name })
      .then((module) => resolve(new Ombrel(module)), reject);
  });
}

// loadOmbrel({wasmModule} | {wasmBinary} | {}) for an entry module whose
// compile() gets ombrel.wasm from beside it.
export function loader(compile) {
  return async ({ wasmModule, wasmBinary } = {}) => startOmbrel(wasmModule ?? wasmBinary ?? await compile());
}

export class Ombrel {
  constructor(module) {
    this.m = module;
    // One scratch block for the small structures and the reason text.
    this.scratch = module._malloc(REASON_BYTES + STRUCT_BYTES);
  }

  version() { return this.m.UTF8ToString(this.m._ombrel_version_string()); }

  statusMessage(status) { return this.m.UTF8ToString(this.m._ombrel_status_message(status)); }

  // What a file holds, from its first bytes (PROBE_BYTES are enough, fewer
  // only for a file that short): Content.MODULE, Content.PACKED (a Pack-Ice
  // image; whether it holds a module shows when it is opened) or
  // Content.NONE. Nothing is opened.
  probe(bytes) {
    const m = this.m;
    const head = asBytes(bytes).subarray(0, PROBE_BYTES);
    const data = this.scratch + REASON_BYTES;
    const content = data + 16;
    m.HEAPU8.set(head, data);
    m.HEAP32[content >> 2] = Content.NONE;
    const status = m._ombrel_probe(data, head.length, content);
    if (status !== Status.OK) throw new OmbrelError(status, this.statusMessage(status));
    return m.HEAP32[content >> 2];
  }

  // The name of a note number (0 .. HIGHEST_NOTE): 'C-4', '...' for 0.
  noteName(note) {
    const m = this.m;
    const text = this.scratch;
    this.check(m._ombrel_note_name(wholeNumber('note', note), text, REASON_BYTES));
    return m.UTF8ToString(text);
  }

  // The text of a cell (the fields of Song.cells) in the tracker's
  // notation: 'C-4 01 A0F', or 'C#3 12 40 F06' with a volume column.
  formatCell({ note = 0, period = 0, instrument = 0, volume = -1, effect = 0, param = 0 }) {
    const m = this.m;
    const cell = this.scratch + REASON_BYTES;
    const fields = [note, period, instrument, volume, effect, param];
    fields.forEach((value, i) => { m.HEAP32[(cell >> 2) + i] = wholeNumber('a cell field', value); });
    this.check(m._ombrel_format_cell(cell, this.scratch, REASON_BYTES));
    return m.UTF8ToString(this.scratch);
  }

  check(status) {
    if (status < 0) throw new OmbrelError(status, this.statusMessage(status));
  }

  // Opens a module image (Uint8Array or ArrayBuffer). Throws an OmbrelError
  // with the loader's reason when the library refuses it.
  open(bytes, { rate = 44100, repeats = 0, maxModuleBytes = 0 } = {}) {
    const m = this.m;
    const data = asBytes(bytes);
    const image = m._malloc(Math.max(1, data.length));
    const settings = m._malloc(SETTINGS_BYTES);
    const handle = m._malloc(4);
    if (!image || !settings || !handle) {
      m._free(image); m._free(settings); m._free(handle);
      throw new OmbrelError(Status.ERROR_MEMORY, 'not enough memory for the module');
    }
    try {
      m.HEAPU8.set(data, image);
      m._ombrel_settings_init(settings);
      m.HEAP32[settings >> 2] = rate;
      m.HEAP32[(settings + 4) >> 2] = repeats;
      m.HEAPU32[(settings + 8) >> 2] = maxModuleBytes;
      const reason = this.scratch;
      m.HEAPU8[reason] = 0;
      const status = m._ombrel_open_memory(image, data.length, settings, handle, reason, REASON_BYTES);
      if (status !== Status.OK) throw new OmbrelError(status, m.UTF8ToString(reason) || this.statusMessage(status));
      return new Song(this, m.HEAPU32[handle >> 2]);
    } finally {
      m._free(image); m._free(settings); m._free(handle);
    }
  }
}

export class Song {
  constructor(ombrel, handle) {
    this.o = ombrel;
    this.m = ombrel.m;
    this.handle = handle;
    this.out = 0;
    this.outFrames = 0;
    this.blockAt = 0;
    this.blockBytes = 0;
    this.info = this.readInfo();
    this.rate = this.m._ombrel_rate(handle);
  }

  readInfo() {
    const m = this.m;
    const p = this.o.scratch + REASON_BYTES;
    this.check(m._ombrel_get_info(this.handle, p));
    const i32 = (offset) => m.HEAP32[(p + offset) >> 2];
    return {
      title: m.UTF8ToString(m.HEAPU32[p >> 2]),
      tracks: i32(4),
      positions: i32(8),
      restartPosition: i32(12),
      patterns: i32(16),
      instruments: i32(20),
      speed: i32(24),
      tempo: i32(28),
      panoramic: i32(32) === 1,
      packed: i32(36) === 1,
      cellFormat: i32(40) === 1 ? '2.04' : 'classic',
    };
  }

  instruments() {
    const m = this.m;
    const p = this.o.scratch + REASON_BYTES;
    const list = [];
    for (let index = 0; index < this.info.instruments; ++index) {
      this.check(m._ombrel_get_instrument(this.handle, index, p));
      const i32 = (offset) => m.HEAP32[(p + offset) >> 2];
      list.push({
        name: m.UTF8ToString(m.HEAPU32[p >> 2]),
        lengthBytes: i32(4),
        bits: i32(8),
        stereo: i32(12) === 1,
        loopStart: i32(16),
        loopLength: i32(20),
        volume: i32(24),
        finetune: i32(28),
        sampleRate: i32(32),
      });
    }
    return list;
  }

  // Milliseconds, repeats included; -1 when the song repeats for ever.
  lengthMs() { return this.m._ombrel_length_ms(this.handle); }

  ended() { return this.m._ombrel_ended(this.handle) === 1; }

  // Room for `frames` stereo frames of 32-bit values in the module's memory.
  reserve(frames) {
    if (!Number.isInteger(frames) || frames < 0 || frames > MAX_FRAMES_PER_CALL) {
      throw new RangeError(`frames must be a whole number from 0 to ${MAX_FRAMES_PER_CALL}`);
    }
    if (frames > this.outFrames) {
      this.m._free(this.out);
      this.out = this.m._malloc(frames * 8);
      this.f32View = null;
      if (!this.out) {
        this.outFrames = 0;
        throw new OmbrelError(Status.ERROR_MEMORY, 'not enough memory for the output block');
      }
      this.outFrames = frames;
    }
  }

  // Renders up to `frames` frames into the output block with `render` (a C
  // API render function); returns the frames rendered.
  renderWith(render, frames) {
    const m = this.m;
    this.reserve(frames);
    const rendered = this.o.scratch + REASON_BYTES;
    m.HEAPU32[rendered >> 2] = 0;
    const status = render(this.handle, this.out, frames, rendered);
    if (status < 0) this.check(status);
    return m.HEAPU32[rendered >> 2];
  }

  // Renders up to `frames` frames; returns a view of 2 * rendered floats
  // (left, right, ...) valid until the next render. Empty at the end.
  renderF32(frames) {
    const got = this.renderWith(this.m._ombrel_render_f32, frames);
    const buffer = this.m.HEAPU8.buffer;
    // One view per block size while the memory stays where it is (the
    // worklet asks for 128 frames 375 times a second).
    const view = this.f32View;
    if (view && view.buffer === buffer && view.byteOffset === this.out && view.length === 2 * got) return view;
    this.f32View = new Float32Array(buffer, this.out, 2 * got);
    return this.f32View;
  }

  // The same as 16-bit values.
  renderS16(frames) {
    const got = this.renderWith(this.m._ombrel_render_s16, frames);
    return new Int16Array(this.m.HEAPU8.buffer, this.out, 2 * got);
  }

  // Returns true while the song goes on, false when the target is at or past
  // its end.
  seek(ms) {
    const status = this.m._ombrel_seek(this.handle, ms);
    if (status < 0) this.check(status);
    return status === Status.OK;
  }

  position() {
    const m = this.m;
    const p = this.o.scratch + REASON_BYTES;
    this.check(m._ombrel_get_position(this.handle, p));
    // int64_t frames as two 32-bit words (little endian).
    const low = m.HEAPU32[(p + 8) >> 2];
    const high = m.HEAP32[(p + 12) >> 2];
    return {
      timeMs: m.HEAPF64[p >> 3],
      frames: high * 4294967296 + low,
      order: m.HEAP32[(p + 16) >> 2],
      pattern: m.HEAP32[(p + 20) >> 2],
      row: m.HEAP32[(p + 24) >> 2],
      repeat: m.HEAP32[(p + 28) >> 2],
    };
  }

  setRepeats(repeats) { this.check(this.m._ombrel_set_repeats(this.handle, wholeNumber('repeats', repeats))); }

  // --- Settings by key ---

  // Sets a setting (Key) to a whole number; throws an OmbrelError for a key
  // the library does not know or cannot write, or a value out of its range.
  // (An int64_t crosses into WebAssembly as its low and high 32 bits.)
  setInt(key, value) {
    const v = wholeNumber('value', value);
    const high = Math.floor(v / 4294967296);
    this.check(this.m._ombrel_set_int(this.handle, wholeNumber('key', key), (v - high * 4294967296) | 0, high | 0));
  }

  getInt(key) {
    const m = this.m;
    const p = this.o.scratch + REASON_BYTES;
    this.check(m._ombrel_get_int(this.handle, wholeNumber('key', key), p));
    return m.HEAP32[(p + 4) >> 2] * 4294967296 + m.HEAPU32[p >> 2];
  }

  get repeats() { return this.getInt(Key.REPEATS); }

  set repeats(repeats) { this.setRepeats(repeats); }

  // Whether the tracks' levels are measured (off by default: they cost render
  // time); a change applies from the second block of 576 frames rendered
  // after it, as every control of the mix.
  get levels() { return this.getInt(Key.LEVELS) === 1; }

  set levels(on) { this.setInt(Key.LEVELS, on ? 1 : 0); }

  // The stereo separation in per cent, MIN_SEPARATION .. MAX_SEPARATION (100:
  // as the song pans, 0: mono).
  get stereoSeparation() { return this.getInt(Key.SEPARATION); }

  set stereoSeparation(percent) { this.setInt(Key.SEPARATION, percent); }

  // The gain of the mix before the clip in dB, MIN_GAIN_DB .. MAX_GAIN_DB in
  // steps of 0.5.
  get gainDb() { return this.getInt(Key.GAIN) / 2; }

  set gainDb(db) {
    if (!Number.isInteger(db * 2)) throw new RangeError(`the gain goes in steps of 0.5 dB (got ${db})`);
    this.setInt(Key.GAIN, db * 2);
  }

  // --- The song as written ---

  // A block of the module's memory of at least `bytes`, kept by the song.
  block(bytes) {
    if (bytes > this.blockBytes) {
      this.m._free(this.blockAt);
      this.blockAt = this.m._malloc(bytes);
      this.blockBytes = this.blockAt ? bytes : 0;
      if (!this.blockAt) throw new OmbrelError(Status.ERROR_MEMORY, 'not enough memory for the tracks');
    }
    return this.blockAt;
  }

  // The pattern at each order position.
  order() {
    const m = this.m;
    const p = this.o.scratch + REASON_BYTES;
    const list = [];
    for (let position = 0; position < this.info.positions; ++position) {
      this.check(m._ombrel_get_order(this.handle, position, p));
      list.push(m.HEAP32[p >> 2]);
    }
    return list;
  }

  // The rows of a pattern (0 .. PATTERNS - 1); 0 for one without cells.
  patternRows(pattern) {
    const m = this.m;
    const p = this.o.scratch + REASON_BYTES;
    this.check(m._ombrel_get_pattern_rows(this.handle, wholeNumber('pattern', pattern), p));
    return m.HEAP32[p >> 2];
  }

  // The cells of a row, `count` tracks from `firstTrack` (tracks from 0):
  // {note, period, instrument, volume, effect, param}, 0 for an empty field
  // (effect 0 with param 0: no effect), volume -1 where the cells have no
  // volume column (classic cells).
  cells(pattern, row, firstTrack = 0, count = this.info.tracks - firstTrack) {
    const m = this.m;
    const p = this.block(Math.max(1, count) * CELL_BYTES);
    this.check(m._ombrel_get_cells(this.handle, wholeNumber('pattern', pattern), wholeNumber('row', row),
      wholeNumber('firstTrack', firstTrack), wholeNumber('count', count), p));
    const cells = [];
    for (let i = 0; i < count; ++i) {
      const at = (p >> 2) + 6 * i;
      const h = m.HEAP32;
      cells.push({ note: h[at], period: h[at + 1], instrument: h[at + 2], volume: h[at + 3], effect: h[at + 4],
        param: h[at + 5] });
    }
    return cells;
  }

  // The text of a row's cells in the tracker's notation, '|' between tracks:
  // 'C-4 01 A0F|... .. ...'.
  formatRow(pattern, row, firstTrack = 0, count = this.info.tracks - firstTrack) {
    const m = this.m;
    const size = Math.max(1, count) * CELL_TEXT_BYTES;
    const text = this.block(size);
    this.check(m._ombrel_format_row(this.handle, wholeNumber('pattern', pattern), wholeNumber('row', row),
      wholeNumber('firstTrack', firstTrack), wholeNumber('count', count), text, size));
    return m.UTF8ToString(text);
  }

  // Why and where the song ends on its first pass: {kind (EndKind),
  // position, row, firstMs (-1 where the kind has none), endMs}.
  end() {
    const m = this.m;
    const p = this.o.scratch + REASON_BYTES;
    this.check(m._ombrel_get_end(this.handle, p));
    return { kind: m.HEAP32[p >> 2], position: m.HEAP32[(p + 4) >> 2], row: m.HEAP32[(p + 8) >> 2],
      firstMs: m.HEAPF64[(p + 16) >> 3], endMs: m.HEAPF64[(p + 24) >> 3] };
  }

  // --- What plays, in the frames last rendered ---

  readTracks(firstTrack, count) {
    const p = this.block(Math.max(1, count) * TRACK_BYTES);
    this.check(this.m._ombrel_get_tracks(this.handle, wholeNumber('firstTrack', firstTrack),
      wholeNumber('count', count), p));
    return p;
  }

  // What each track plays: {note, period, instrument, volume, pan, effect,
  // param, sounding, levelLeft, levelRight, muted, soloed, heard}.
  tracks(firstTrack = 0, count = this.info.tracks - firstTrack) {
    const m = this.m;
    const p = this.readTracks(firstTrack, count);
    const list = [];
    for (let i = 0; i < count; ++i) {
      const at = (p + i * TRACK_BYTES) >> 2;
      const h = m.HEAP32;
      list.push({ note: h[at], period: h[at + 1], instrument: h[at + 2], volume: h[at + 3], pan: h[at + 4],
        effect: h[at + 5], param: h[at + 6], sounding: h[at + 7] === 1, levelLeft: m.HEAPF32[at + 8],
        levelRight: m.HEAPF32[at + 9], muted: h[at + 10] === 1, soloed: h[at + 11] === 1, heard: h[at + 12] === 1 });
    }
    return list;
  }

  // Every track's levels, left and right, into `out` (a Float32Array of 2 *
  // tracks, made when not given) without a new object per track: for meters
  // read at every render.
  trackLevels(out = new Float32Array(2 * this.info.tracks)) {
    const count = Math.min(this.info.tracks, out.length >> 1);
    if (count === 0) return out;
    const p = this.readTracks(0, count) >> 2;
    const f = this.m.HEAPF32;
    for (let i = 0; i < count; ++i) {
      out[2 * i] = f[p + 13 * i + 8];
      out[2 * i + 1] = f[p + 13 * i + 9];
    }
    return out;
  }

  // The speed (ticks per row) and tempo.
  timing() {
    const m = this.m;
    const p = this.o.scratch + REASON_BYTES;
    this.check(m._ombrel_get_timing(this.handle, p, p + 4));
    return { speed: m.HEAP32[p >> 2], tempo: m.HEAP32[(p + 4) >> 2] };
  }

  // --- The listener's controls ---

  // Mutes or unmutes a track (from 0): it plays on unheard. When any track
  // is soloed exactly the soloed ones are heard. Heard from the second
  // block of 576 frames rendered after the call.
  muteTrack(track, muted = true) {
    this.check(this.m._ombrel_mute_track(this.handle, wholeNumber('track', track), muted ? 1 : 0));
  }

  soloTrack(track, soloed = true) {
    this.check(this.m._ombrel_solo_track(this.handle, wholeNumber('track', track), soloed ? 1 : 0));
  }

  // When the song's flow first reaches an order position (at whatever row
  // it enters it, or at `row`), in ms; an OmbrelError with
  // Status.ERROR_NOT_REACHED where it never does.
  positionTime(position, row = ANY_ROW) {
    const m = this.m;
    const p = this.o.scratch + REASON_BYTES;
    this.check(m._ombrel_position_time(this.handle, wholeNumber('position', position), wholeNumber('row', row), p));
    return m.HEAPF64[p >> 3];
  }

  // Goes there (a seek to positionTime's answer); refused as positionTime,
  // the song playing on where it was.
  jump(position, row = ANY_ROW) {
    this.check(this.m._ombrel_jump(this.handle, wholeNumber('position', position), wholeNumber('row', row)));
  }

  close() {
    if (this.handle) {
      this.m._ombrel_close(this.handle);
      this.m._free(this.out);
      this.m._free(this.blockAt);
      this.blockAt = 0;
      this.blockBytes = 0;
      this.handle = 0;
      this.out = 0;
      this.f32View = null;
      this.outFrames = 0;
    }
  }

  check(status) {
    if (status < 0) throw new OmbrelError(status, this.o.statusMessage(status));
  }
}
