// SPDX-License-Identifier: MIT
// Types of the ombrel package (the same for browsers, workers and Node).

/** The library's status codes (negative: a refusal). */
export declare const Status: {
  readonly OK: 0;
  readonly ENDED: 1;
  readonly ERROR_ARGUMENT: -1;
  readonly ERROR_READ: -2;
  readonly ERROR_FORMAT: -3;
  readonly ERROR_UNSUPPORTED: -4;
  readonly ERROR_TOO_LARGE: -5;
  readonly ERROR_MEMORY: -6;
};
export type StatusCode = (typeof Status)[keyof typeof Status];

/** `repeats` for a song that plays its loop for ever. */
export declare const REPEAT_FOREVER: -1;
/** The output rates a song may be opened at, in Hz. */
export declare const MIN_RATE: 8000;
export declare const MAX_RATE: 192000;

/** What a file holds by its first bytes (Ombrel.probe). */
export declare const Content: {
  readonly NONE: 0;
  readonly MODULE: 1;
  /** A Pack-Ice image: whether it holds a module shows when it is opened. */
  readonly PACKED: 2;
};
export type ContentKind = (typeof Content)[keyof typeof Content];
/** The bytes probe needs: a file's first 12. */
export declare const PROBE_BYTES: 12;

/** A refusal of the library: its status, and one line saying why as the message. */
export declare class OmbrelError extends Error {
  readonly name: 'OmbrelError';
  readonly status: StatusCode;
}

export interface OpenOptions {
  /** Output rate in Hz, MIN_RATE..MAX_RATE (default 44100). */
  rate?: number;
  /** How many more times the song plays its loop at its end (default 0; REPEAT_FOREVER). */
  repeats?: number;
  /** Largest module accepted after unpacking, in bytes (0, the default: 64 MiB). */
  maxModuleBytes?: number;
}

export interface SongInfo {
  title: string;
  tracks: number;
  /** Entries of the order list. */
  positions: number;
  restartPosition: number;
  patterns: number;
  instruments: number;
  /** Initial ticks per row. */
  speed: number;
  /** Initial tempo (125: 50 ticks a second). */
  tempo: number;
  /** The module's own track pans are used. */
  panoramic: boolean;
  /** The image was packed with Pack-Ice. */
  packed: boolean;
  cellFormat: 'classic' | '2.04';
}

export interface Instrument {
  name: string;
  /** Sample data, all channels. */
  lengthBytes: number;
  /** 8 or 16. */
  bits: number;
  stereo: boolean;
  loopStart: number;
  /** 0: no loop. */
  loopLength: number;
  /** 0..64. */
  volume: number;
  /** -8..7. */
  finetune: number;
  /** Hz at the reference note. */
  sampleRate: number;
}

export interface Position {
  /** Song time of the next frame, in ms. */
  timeMs: number;
  /** Frames rendered since the open or the last seek. */
  frames: number;
  /** What the frames last rendered play: the order position, its pattern, the row. */
  order: number;
  pattern: number;
  row: number;
  /** Repeats of the song's loop begun so far. */
  repeat: number;
}

/** One open song. Close it to give its memory back. */
export declare class Song {
  readonly info: SongInfo;
  /** The rate it renders at, in Hz. */
  readonly rate: number;
  instruments(): Instrument[];
  /** Milliseconds, repeats included; -1 when the song repeats for ever. */
  lengthMs(): number;
  /** Every frame of the song has been rendered. */
  ended(): boolean;
  /**
   * Renders up to `frames` stereo frames as floats (the 16-bit value / 32768),
   * interleaved left, right. The array is a view valid until the next call;
   * it is shorter only at the end, empty after it.
   */
  renderF32(frames: number): Float32Array;
  /** The same as 16-bit values. */
  renderS16(frames: number): Int16Array;
  /** Goes to a song time in ms; false when that is at or past the end (the song has ended). */
  seek(ms: number): boolean;
  position(): Position;
  /** A new repeat count while the song plays; the length follows. */
  setRepeats(repeats: number): void;
  close(): void;
}

/** The library, started. */
export declare class Ombrel {
  /** libombrel's version, "1.2.0". */
  version(): string;
  statusMessage(status: number): string;
  /** What a file holds, from its first PROBE_BYTES bytes (fewer only for a file that short); nothing is opened. */
  probe(bytes: ArrayBuffer | ArrayBufferView): ContentKind;
  /** Opens a module image, packed or not; throws an OmbrelError with the loader's reason. */
  open(bytes: ArrayBuffer | ArrayBufferView, options?: OpenOptions): Song;
}

export interface LoadOptions {
  /** ombrel.wasm compiled elsewhere (say, on the page for an audio worklet). */
  wasmModule?: WebAssembly.Module;
  /** The bytes of ombrel.wasm. */
  wasmBinary?: BufferSource;
}

/** Starts the library; with no options, on the ombrel.wasm beside the module. */
export declare function loadOmbrel(options?: LoadOptions): Promise<Ombrel>;

/** Compiles ombrel.wasm (by default the one beside the module), to hand to loadOmbrel elsewhere. */
export declare function compileOmbrel(url?: string | URL): Promise<WebAssembly.Module>;
