// SPDX-License-Identifier: MIT
// Renders a whole song to a WAV file off the page's thread: 44100 Hz,
// 16-bit, the library's frames as they come (the same file as
// `ombrel render SONG -o OUT.wav`). The frames go from the library's memory
// straight into the file's buffer, in large calls: each frame is copied
// once.
//
// Messages in:
//   {type: 'init', wasmModule}          once, first: the compiled library
//   {type: 'render', id, bytes, repeats} a module image (the worker keeps
//                                       it) and its repeat count (0 or more)
// Messages out:
//   {type: 'ready'}                     after 'init'
//   {type: 'progress', id, fraction}    now and then, 0..1
//   {type: 'done', id, wav, size}       wav: an ArrayBuffer (transferred)
//                                       whose first `size` bytes are the file
//   {type: 'error', id, reason}         one line saying why

import { loadOmbrel } from './ombrel/lib/index.js';
import { WAV_HEADER_BYTES, wavHeader } from './wav.js';

const RATE = 44100;
// Frames per call of the library: about six seconds (a call's own cost
// vanishes beside its mixing).
const CALL_FRAMES = 1 << 18;
// A RIFF file counts its bytes in 32 bits.
const MAX_WAV_BYTES = 0xffffffff;
let ombrel = null;
let queue = [];

// The file's buffer: room for the song's frames as its length says, and
// some to spare; it grows (a copy) only if the song gives more.
function wavBuffer(lengthMs) {
  const frames = Math.ceil((lengthMs * RATE) / 1000) + RATE;
  const bytes = WAV_HEADER_BYTES + 4 * frames;
  if (bytes > MAX_WAV_BYTES) throw new Error('the song is too long for a WAV file (over 4 GiB)');
  return new Uint8Array(bytes);
}

function grown(wav, needed) {
  if (needed > MAX_WAV_BYTES) throw new Error('the song is too long for a WAV file (over 4 GiB)');
  const bigger = new Uint8Array(Math.min(MAX_WAV_BYTES, Math.max(needed, 2 * wav.length)));
  bigger.set(wav);
  return bigger;
}

function renderSong(song, id) {
  const lengthMs = song.lengthMs();
  if (lengthMs < 0) throw new Error('a song that repeats for ever does not fit a file');
  let wav = wavBuffer(lengthMs);
  let at = WAV_HEADER_BYTES;
  for (;;) {
    const pcm = song.renderS16(CALL_FRAMES);
    if (pcm.length === 0) break;
    // WAV data is little endian, as are WebAssembly's 16-bit values.
    const bytes = new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);
    if (at + bytes.length > wav.length) wav = grown(wav, at + bytes.length);
    wav.set(bytes, at);
    at += bytes.length;
    postMessage({ type: 'progress', id, fraction: Math.min(1, (1000 * (at - WAV_HEADER_BYTES)) / 4 / RATE / lengthMs) });
  }
  wav.set(new Uint8Array(wavHeader(RATE, (at - WAV_HEADER_BYTES) / 4)), 0);
  return { wav, size: at };
}

function render({ id, bytes, repeats }) {
  let song = null;
  try {
    song = ombrel.open(bytes, { rate: RATE, repeats: repeats ?? 0 });
    const { wav, size } = renderSong(song, id);
    postMessage({ type: 'done', id, wav: wav.buffer, size }, [wav.buffer]);
  } catch (e) {
    const reason = e instanceof RangeError ? 'not enough memory for the file' : e.message;
    postMessage({ type: 'error', id, reason });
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
