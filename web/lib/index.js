// SPDX-License-Identifier: MIT
// ombrel for browsers and workers: plays DTM modules (Digital Tracker, also
// packed with Pack-Ice) with libombrel compiled to WebAssembly.
//
//   import { loadOmbrel } from 'ombrel';
//   const ombrel = await loadOmbrel();           // fetches ombrel.wasm
//   const song = ombrel.open(bytes, { rate: 48000 });
//   const frames = song.renderF32(4096);         // interleaved stereo
//   song.close();
//
// ombrel.wasm lies beside this module and is fetched from there. Where
// there is no fetch (an audio worklet), hand loadOmbrel the module compiled
// elsewhere: loadOmbrel({ wasmModule }), with compileOmbrel() on the page.

import { loader } from './api.js';

export {
  ANY_ROW, Content, EndKind, HIGHEST_NOTE, Key, MAX_GAIN_DB, MAX_RATE, MAX_SEPARATION, MIN_GAIN_DB, MIN_RATE,
  MIN_SEPARATION, Ombrel, OmbrelError, PATTERNS, PROBE_BYTES, REPEAT_FOREVER, Song, Status,
} from './api.js';

// Fetches and compiles ombrel.wasm (as it streams in where the server says
// application/wasm).
export async function compileOmbrel(url = new URL('./ombrel.wasm', import.meta.url)) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  if (response.headers.get('content-type')?.startsWith('application/wasm')) {
    return WebAssembly.compileStreaming(response);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

export const loadOmbrel = loader(() => compileOmbrel());
