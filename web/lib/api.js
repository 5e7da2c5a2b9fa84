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

const REASON_BYTES = 512;
const SETTINGS_BYTES = 12;
// The largest structure read through the scratch block (ombrel_info).
const STRUCT_BYTES = 44;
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

  setRepeats(repeats) { this.check(this.m._ombrel_set_repeats(this.handle, repeats)); }

  close() {
    if (this.handle) {
      this.m._ombrel_close(this.handle);
      this.m._free(this.out);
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
