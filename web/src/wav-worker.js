// SPDX-License-Identifier: MIT
// Renders a whole song to a WAV file off the page's thread: 44100 Hz,
// 16-bit, the library's frames as they come (the same file as
// `ombrel render SONG -o OUT.wav`).
//
// In:  {type: 'init', wasmModule} once, then {type: 'render', id, bytes, repeats}
// Out: {type: 'progress', id, fraction} | {type: 'done', id, wav (ArrayBuffer)} |
//      {type: 'error', id, reason}

import { loadOmbrel } from './ombrel-api.js';
import { wavHeader } from './wav.js';

const RATE = 44100;
const BLOCK = 44100;
let ombrel = null;
let queue = [];

async function render({ id, bytes, repeats }) {
  let song = null;
  try {
    song = ombrel.open(bytes, { rate: RATE, repeats: repeats ?? 0 });
    const lengthMs = song.lengthMs();
    if (lengthMs < 0) throw new Error('a song that repeats for ever does not fit a file');
    const chunks = [];
    let frames = 0;
    let lastReport = 0;
    for (;;) {
      const pcm = song.renderS16(BLOCK);
      if (pcm.length === 0) break;
      chunks.push(pcm.slice());
      frames += pcm.length / 2;
      const now = Date.now();
      if (now - lastReport > 100) {
        lastReport = now;
        postMessage({ type: 'progress', id, fraction: Math.min(1, (1000 * frames) / RATE / lengthMs) });
      }
    }
    const wav = new Uint8Array(44 + frames * 4);
    wav.set(new Uint8Array(wavHeader(RATE, frames)), 0);
    let at = 44;
    for (const chunk of chunks) {
      // WAV data is little endian, as are WebAssembly's 16-bit values.
      wav.set(new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength), at);
      at += chunk.byteLength;
    }
    postMessage({ type: 'done', id, wav: wav.buffer }, [wav.buffer]);
  } catch (e) {
    postMessage({ type: 'error', id, reason: e.message });
  } finally {
    if (song) song.close();
  }
}

onmessage = async (event) => {
  const message = event.data;
  if (message.type === 'init') {
    ombrel = await loadOmbrel({ wasmModule: message.wasmModule });
    postMessage({ type: 'ready' });
    const waiting = queue;
    queue = null;
    for (const m of waiting) render(m);
  } else if (message.type === 'render') {
    if (queue) queue.push(message);
    else render(message);
  }
};
