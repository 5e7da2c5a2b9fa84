// SPDX-License-Identifier: MIT
// The audio worklet: runs the engine itself on the audio thread, at the
// context's own rate, 128 frames per call. The samples it writes are the
// library's float frames unchanged (the page's volume comes after it).
//
// Its options (processorOptions): {wasmModule, autoplay}: the compiled
// library, and whether a loaded song plays when the load does not say.
//
// Messages in (the node's port), each acted on in the order sent; those
// that arrive before the library is ready wait for it:
//   {type: 'load', id, bytes, repeats, play, startMs}
//       opens the module image `bytes` (a Uint8Array the worklet keeps) at
//       the context's rate with `repeats` (0 if absent; -1: for ever), seeks
//       to `startMs` when above 0 and plays if `play` (else as `autoplay`);
//       `id` tags every message about this song. Unloads the song before.
//   {type: 'play'}        plays on (if a song is loaded)
//   {type: 'pause'}       stops writing frames (silence), keeps the place
//   {type: 'seek', ms}    goes to a song time (negative: 0); at or past the
//                         end, the song ends ('ended')
//   {type: 'repeats', repeats}  a new repeat count while the song plays;
//                         answered with 'length'
//   {type: 'unload'}      closes the song: silence
// Messages out:
//   {type: 'loaded', id, lengthMs, rate}  the song is open; its length with
//                         its repeats in ms (-1: for ever) and the rate in Hz
//   {type: 'error', id, reason}  the library refused the image: why
//   {type: 'position', id, timeMs, order, pattern, row, repeat, playing}
//                         where the song is: its time in ms, the order
//                         position, its pattern and row, the repeats begun,
//                         whether it plays; after a load, play, pause or seek
//                         and about 30 times a second while it plays
//   {type: 'length', id, lengthMs}  the length after a repeat count change
//   {type: 'ended', id}   every frame of the song has been written; the
//                         worklet writes silence until the next load

import { loadOmbrel } from './ombrel/lib/index.js';

// Positions go to the page about 30 times a second.
const POSITION_EVERY = Math.max(1, Math.round(sampleRate / 128 / 30));

class OmbrelProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasmModule, autoplay = true } = options.processorOptions;
    this.autoplay = autoplay;
    this.song = null;
    this.id = null;
    this.playing = false;
    this.blocks = 0;
    this.pending = [];
    this.ready = loadOmbrel({ wasmModule }).then((ombrel) => {
      this.ombrel = ombrel;
      for (const message of this.pending) this.receive(message);
      this.pending = null;
    });
    this.port.onmessage = (event) => {
      if (this.pending) this.pending.push(event.data);
      else this.receive(event.data);
    };
  }

  receive(message) {
    switch (message.type) {
    case 'load':
      this.unload();
      this.id = message.id;
      try {
        this.song = this.ombrel.open(message.bytes, { rate: sampleRate, repeats: message.repeats ?? 0 });
        if (message.startMs > 0) this.song.seek(message.startMs);
        this.playing = message.play ?? this.autoplay;
        this.port.postMessage({ type: 'loaded', id: this.id, lengthMs: this.song.lengthMs(), rate: sampleRate });
        this.postPosition();
      } catch (e) {
        this.song = null;
        this.port.postMessage({ type: 'error', id: this.id, reason: e.message });
      }
      break;
    case 'play':
      this.playing = this.song !== null;
      this.postPosition();
      break;
    case 'pause':
      this.playing = false;
      this.postPosition();
      break;
    case 'seek':
      if (this.song) {
        if (!this.song.seek(Math.max(0, message.ms))) this.finish();
        else this.postPosition();
      }
      break;
    case 'repeats':
      if (this.song) {
        this.song.setRepeats(message.repeats);
        this.port.postMessage({ type: 'length', id: this.id, lengthMs: this.song.lengthMs() });
      }
      break;
    case 'unload':
      this.unload();
      break;
    }
  }

  unload() {
    if (this.song) this.song.close();
    this.song = null;
    this.playing = false;
  }

  postPosition() {
    if (!this.song) return;
    const p = this.song.position();
    this.port.postMessage({ type: 'position', id: this.id, timeMs: p.timeMs, order: p.order, pattern: p.pattern,
      row: p.row, repeat: p.repeat, playing: this.playing });
  }

  finish() {
    this.playing = false;
    this.port.postMessage({ type: 'ended', id: this.id });
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.playing || !this.song || out.length === 0) return true;
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    const frames = left.length;
    const pcm = this.song.renderF32(frames);
    const got = pcm.length >> 1;
    for (let i = 0, j = 0; i < got; ++i, j += 2) {
      left[i] = pcm[j];
      right[i] = pcm[j + 1];
    }
    if (got < frames) {
      this.finish();
    } else if (++this.blocks % POSITION_EVERY === 0) {
      this.postPosition();
    }
    return true;
  }
}

registerProcessor('ombrel-player', OmbrelProcessor);
