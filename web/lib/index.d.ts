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
  /** A seek more than 24 hours into a song that repeats for ever. */
  readonly ERROR_TOO_FAR: -7;
  /** The song's flow never reaches that order position (or row) on its first pass. */
  readonly ERROR_NOT_REACHED: -8;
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

/** The settings of an open song by key (Song.setInt, Song.getInt). */
export declare const Key: {
  /** The repeat count (REPEAT_FOREVER or 0 and up). */
  readonly REPEATS: 1;
  /** The rate in Hz; read only. */
  readonly RATE: 2;
  /** Whether the tracks' levels are measured: 0 (default) or 1. */
  readonly LEVELS: 3;
  /** The stereo separation in per cent, 0..200 (100). */
  readonly SEPARATION: 4;
  /** The gain in half decibels, -48..24 (0). */
  readonly GAIN: 5;
};
export type SettingKey = (typeof Key)[keyof typeof Key];

/** Why a song ends where it ends (Song.end). */
export declare const EndKind: {
  /** Nothing to play: it ends at once. */
  readonly NOTHING: 0;
  /** It plays past its last position (position, row: the last row played). */
  readonly PAST_LAST: 1;
  /** It comes back to a row it has played (position, row: that row; firstMs: when first played). */
  readonly COMES_BACK: 2;
  /** Its flow repeats for ever: the stretch from firstMs to endMs, from position and row. */
  readonly REPEATS: 3;
  /** Cut after 24 hours of song time (position, row: the row playing then). */
  readonly CUT: 4;
};
export type EndKindCode = (typeof EndKind)[keyof typeof EndKind];

/** A row for Song.positionTime and Song.jump: wherever the flow first enters the position. */
export declare const ANY_ROW: -1;
/** The highest note number (D-16); notes are 12 * octave + semitone + 1, 0 for none. */
export declare const HIGHEST_NOTE: 195;
/** Pattern numbers of the order list are 0 .. PATTERNS - 1. */
export declare const PATTERNS: 256;
/** The stereo separation's range in per cent. */
export declare const MIN_SEPARATION: 0;
export declare const MAX_SEPARATION: 200;
/** The gain's range in dB (in steps of 0.5). */
export declare const MIN_GAIN_DB: -24;
export declare const MAX_GAIN_DB: 12;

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

/** One pattern cell as the song writes it. */
export interface Cell {
  /** The note number (C-4 is 49); 0: none. */
  note: number;
  /** The period the engine plays it at; 0: none. */
  period: number;
  /** 1-based, as the index of instruments() + 1; 0: none. */
  instrument: number;
  /** The volume column, 1..63; 0: empty; -1: the cells have none (classic cells). */
  volume: number;
  /** 0..15. */
  effect: number;
  /** 0..255; effect 0 with parameter 0 is no effect. */
  param: number;
}

/** Why and where the song ends on its first pass. */
export interface SongEnd {
  kind: EndKindCode;
  position: number;
  row: number;
  /** See EndKind; -1 where the kind has none. */
  firstMs: number;
  /** Where the first pass ends (the length without repeats). */
  endMs: number;
}

/** What one track plays in the frames last rendered. */
export interface Track {
  /** The note playing and its period; 0 while the track's voice plays no sample. */
  note: number;
  period: number;
  /** 1-based; 0: none. */
  instrument: number;
  /** As heard, 0..64 (after a tremolo). */
  volume: number;
  /** 0: left, 256: centre, 512: right. */
  pan: number;
  /** The effect and parameter of the track's cell in the row playing. */
  effect: number;
  param: number;
  /** A sample plays at a volume above 0, heard or not. */
  sounding: boolean;
  /** Peaks of the track's own contribution, 0..1 (1: the 16-bit full scale); 0 unless levels are measured. */
  levelLeft: number;
  levelRight: number;
  muted: boolean;
  soloed: boolean;
  /** Heard in the mix as mute and solo stand. */
  heard: boolean;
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
  /** Sets a setting by key; throws an OmbrelError for an unknown or read-only key or a value out of range. */
  setInt(key: number, value: number): void;
  getInt(key: number): number;
  /** The repeat count (Key.REPEATS). */
  repeats: number;
  /** Whether the tracks' levels are measured (off by default). */
  levels: boolean;
  /** Per cent, MIN_SEPARATION..MAX_SEPARATION (100: as the song pans; 0: mono). */
  stereoSeparation: number;
  /** dB before the clip, MIN_GAIN_DB..MAX_GAIN_DB in steps of 0.5. */
  gainDb: number;
  /** The pattern at each order position. */
  order(): number[];
  /** The rows of pattern 0 .. PATTERNS - 1; 0 for one without cells. */
  patternRows(pattern: number): number;
  /** The cells of a row, `count` tracks from `firstTrack` (from 0; default: every track). */
  cells(pattern: number, row: number, firstTrack?: number, count?: number): Cell[];
  /** A row in the tracker's notation, '|' between tracks: "C-4 01 A0F|... .. ...". */
  formatRow(pattern: number, row: number, firstTrack?: number, count?: number): string;
  /** Why and where the song ends. */
  end(): SongEnd;
  /** What tracks play in the frames last rendered (from `firstTrack`, default: every track). */
  tracks(firstTrack?: number, count?: number): Track[];
  /** Every track's levels as left, right, ... into `out` (made when not given), no object per track. */
  trackLevels(out?: Float32Array): Float32Array;
  /** The speed (ticks per row) and tempo in the frames last rendered. */
  timing(): { speed: number; tempo: number };
  /** Mutes (default) or unmutes a track from 0: it plays on unheard; heard from the second 576-frame block after. */
  muteTrack(track: number, muted?: boolean): void;
  /** Solos (default) or unsolos a track: while any is soloed, exactly the soloed tracks are heard. */
  soloTrack(track: number, soloed?: boolean): void;
  /** When the flow first reaches an order position (at `row`, default ANY_ROW), in ms; throws ERROR_NOT_REACHED. */
  positionTime(position: number, row?: number): number;
  /** A seek to positionTime's answer; refused as it is, the song playing on. */
  jump(position: number, row?: number): void;
  close(): void;
}

/** The library, started. */
export declare class Ombrel {
  /** libombrel's version, "1.2.0". */
  version(): string;
  statusMessage(status: number): string;
  /** A note number's name, "C-4" ("..." for 0). */
  noteName(note: number): string;
  /** A cell in the tracker's notation: "C-4 01 A0F", "C#3 12 40 F06" with a volume column. */
  formatCell(cell: Partial<Cell>): string;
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
