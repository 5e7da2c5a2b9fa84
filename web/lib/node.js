// SPDX-License-Identifier: MIT
// ombrel for Node: the same as index.js, with ombrel.wasm read from beside
// this module through the file system.
//
//   import { loadOmbrel } from 'ombrel';
//   const ombrel = await loadOmbrel();
//   const song = ombrel.open(await readFile('song.dtm'), { rate: 44100 });

import { readFile } from 'node:fs/promises';
import { loader } from './api.js';

export {
  ANY_ROW, Content, EndKind, HIGHEST_NOTE, Key, MAX_GAIN_DB, MAX_RATE, MAX_SEPARATION, MIN_GAIN_DB, MIN_RATE,
  MIN_SEPARATION, Ombrel, OmbrelError, PATTERNS, PROBE_BYTES, REPEAT_FOREVER, Song, Status,
} from './api.js';

// Reads and compiles ombrel.wasm.
export async function compileOmbrel(url = new URL('./ombrel.wasm', import.meta.url)) {
  return WebAssembly.compile(await readFile(url));
}

export const loadOmbrel = loader(() => compileOmbrel());
