// SPDX-License-Identifier: MIT
// The audio worklet: runs the engine itself on the audio thread, at the
// context's own rate, 128 frames per call. The samples it writes are the
// library's float frames unchanged (the page's volume comes after it).
//
// Its options (processorOptions): {wasmModule, autoplay, levels}: the
// compiled library, whether a loaded song plays when the load does not say,
// and whether the tracks' levels are measured and reported.
//
// Messages in (the node's port), each acted on in the order sent, between
// two render calls; those that arrive before the library is ready wait for
// it:
//   {type: 'load', id, bytes, repeats, play, startMs, controls}
//       opens the module image `bytes` (a Uint8Array the worklet keeps) at
//       the context's rate with `repeats` (0 if absent; -1: for ever), sets
//       the listener's `controls` (as below, if given), seeks to `startMs`
//       when above 0 and plays if `play` (else as `autoplay`); `id` tags
//       every message about this song. Unloads the song before.
//   {type: 'play'}        plays on (if a song is loaded)
//   {type: 'pause'}       stops writing frames (silence), keeps the place
//   {type: 'seek', ms}    goes to a song time (negative: 0); at or past the
//                         end, the song ends ('ended')
//   {type: 'jump', position}  goes to where the song first reaches that
//                         order position; one it never reaches is refused
//                         ('refused'), the song playing on
//   {type: 'controls', muted, soloed, separation}  the listener's controls
//                         as they stand: the tracks (from 0) muted and
//                         soloed, the stereo separation in per cent; heard
//                         from the second block of 576 frames after
//   {type: 'repeats', repeats}  a new repeat count while the song plays;
//                         answered with 'length'
//   {type: 'unload'}      closes the song: silence
//   {type: 'capture', frames, ms}  (for tests) seeks to `ms`, then keeps
//                         the next `frames` frames written and what the
//                         library was told meanwhile, and answers
//                         'captured' (one message, so that no frame is
//                         written between the seek and the capture)
// Messages out:
//   {type: 'loaded', id, lengthMs, rate}  the song is open; its length with
//                         its repeats in ms (-1: for ever) and the rate in Hz
//   {type: 'error', id, reason}  the library refused the image: why
//   {type: 'position', id, time, moved, timeMs, order, pattern, row, repeat,
//    playing, speed, tempo, tracks}
//                         what the frames written last play: `time`, the
//                         context time at which they begin (so the page
//                         shows it when they are heard), `moved` after a
//                         load, play, pause, seek or jump, `move` the number
//                         of the last seek or jump (its message's `move`),
//                         the song time in ms
//                         after them, the order position, its pattern and
//                         row, the repeats begun, whether it plays, the speed
//                         and tempo, and with levels each track's [note,
//                         instrument, volume, pan, effect, param, sounding,
//                         left, right, muted, soloed, heard] (the levels the
//                         peaks since the last report); after a load, play,
//                         pause, seek or jump and about 60 times a second
//                         while it plays
//   {type: 'length', id, lengthMs}  the length after a repeat count change
//   {type: 'refused', id, position, reason}  a jump the library refused
//   {type: 'ended', id}   every frame of the song has been written; the
//                         worklet writes silence until the next load
//   {type: 'captured', pcm, events}  the frames kept (interleaved floats)
//                         and, for each control or jump done meanwhile, the
//                         frame of the capture before which it was done:
//                         {frame, what: 'mute' | 'unmute' | 'solo' | 'unsolo'
//                         | 'separation' | 'jump' | 'seek', value}

import { loadOmbrel } from './ombrel/lib/index.js';

// Reports go to the page about 60 times a second.
const REPORT_EVERY = Math.max(1, Math.round(sampleRate / 128 / 60));
const DEFAULT_SEPARATION = 100;

class OmbrelProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasmModule, autoplay = true, levels = false } = options.processorOptions;
    this.autoplay = autoplay;
    this.measure = levels;
    this.song = null;
    this.id = null;
    this.playing = false;
    this.blocks = 0;
    this.capture = null;
    this.move = 0;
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
    if (message.move !== undefined) this.move = message.move;
    switch (message.type) {
    case 'load': this.load(message); break;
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
        const ms = Math.max(0, message.ms);
        this.told('seek', ms);
        if (!this.song.seek(ms)) this.finish();
        else this.postPosition();
      }
      break;
    case 'jump': this.jump(message.position); break;
    case 'controls': if (this.song) this.setControls(message); break;
    case 'repeats':
      if (this.song) {
        this.song.setRepeats(message.repeats);
        this.port.postMessage({ type: 'length', id: this.id, lengthMs: this.song.lengthMs() });
      }
      break;
    case 'unload':
      this.unload();
      break;
    case 'capture':
      this.receive({ type: 'seek', ms: message.ms });
      this.startCapture(message.frames);
      break;
    }
  }

  load(message) {
    this.unload();
    this.id = message.id;
    try {
      this.song = this.ombrel.open(message.bytes, { rate: sampleRate, repeats: message.repeats ?? 0 });
      this.song.levels = this.measure;
      this.controls = { muted: [], soloed: [], separation: DEFAULT_SEPARATION };
      this.peaks = new Float32Array(2 * this.song.info.tracks);
      this.levels = new Float32Array(2 * this.song.info.tracks);
      if (message.controls) this.setControls(message.controls);
      if (message.startMs > 0) this.song.seek(message.startMs);
      this.playing = message.play ?? this.autoplay;
      this.port.postMessage({ type: 'loaded', id: this.id, lengthMs: this.song.lengthMs(), rate: sampleRate });
      this.postPosition();
    } catch (e) {
      this.song = null;
      this.port.postMessage({ type: 'error', id: this.id, reason: e.message });
    }
  }

  jump(position) {
    if (!this.song) return;
    try {
      this.song.jump(position);
      this.told('jump', position);
      this.postPosition();
    } catch (e) {
      this.port.postMessage({ type: 'refused', id: this.id, position, reason: e.message });
    }
  }

  // The controls as they stand: what changed goes to the library (tracks
  // beyond the song's are left out).
  setControls({ muted = [], soloed = [], separation = DEFAULT_SEPARATION }) {
    const tracks = this.song.info.tracks;
    const now = this.controls;
    const change = (before, after, on, off, set) => {
      for (let t = 0; t < tracks; ++t) {
        const was = before.includes(t);
        const is = after.includes(t);
        if (was !== is) {
          set(t, is);
          this.told(is ? on : off, t);
        }
      }
    };
    change(now.muted, muted, 'mute', 'unmute', (t, is) => this.song.muteTrack(t, is));
    change(now.soloed, soloed, 'solo', 'unsolo', (t, is) => this.song.soloTrack(t, is));
    if (separation !== now.separation) {
      this.song.stereoSeparation = separation;
      this.told('separation', separation);
    }
    this.controls = { muted: muted.filter((t) => t < tracks), soloed: soloed.filter((t) => t < tracks), separation };
  }

  unload() {
    if (this.song) this.song.close();
    this.song = null;
    this.playing = false;
  }

  // --- What plays, for the page ---

  // `moved`: after a load, play, pause, seek or jump (else the frames just
  // written, which begin at the context's current time).
  postPosition(moved = true) {
    if (!this.song) return;
    const p = this.song.position();
    const { speed, tempo } = this.song.timing();
    const report = { type: 'position', id: this.id, time: currentTime, moved, move: this.move, timeMs: p.timeMs,
      order: p.order,
      pattern: p.pattern, row: p.row, repeat: p.repeat, playing: this.playing, speed, tempo };
    if (this.measure) report.tracks = this.tracksNow();
    this.port.postMessage(report);
  }

  // Each track's state, with the peaks since the last report.
  tracksNow() {
    const peaks = this.peaks;
    const list = this.song.tracks().map((k, t) => [k.note, k.instrument, k.volume, k.pan, k.effect, k.param,
      k.sounding ? 1 : 0, Math.max(peaks[2 * t], k.levelLeft), Math.max(peaks[2 * t + 1], k.levelRight),
      k.muted ? 1 : 0, k.soloed ? 1 : 0, k.heard ? 1 : 0]);
    peaks.fill(0);
    return list;
  }

  // The levels of the frames just written, into the peaks.
  keepPeaks() {
    const levels = this.song.trackLevels(this.levels);
    const peaks = this.peaks;
    for (let i = 0; i < levels.length; ++i) if (levels[i] > peaks[i]) peaks[i] = levels[i];
  }

  finish() {
    this.playing = false;
    this.port.postMessage({ type: 'ended', id: this.id });
  }

  // --- The test's capture ---

  startCapture(frames) {
    this.capture = { pcm: new Float32Array(2 * frames), at: 0, events: [] };
    // What stands at its start, as if told then.
    const c = this.controls;
    if (!this.song || !c) return;
    for (const t of c.muted) this.told('mute', t);
    for (const t of c.soloed) this.told('solo', t);
    if (c.separation !== DEFAULT_SEPARATION) this.told('separation', c.separation);
  }

  told(what, value) {
    if (this.capture) this.capture.events.push({ frame: this.capture.at, what, value });
  }

  keep(left, right, frames) {
    const c = this.capture;
    const n = Math.min(frames, c.pcm.length / 2 - c.at);
    for (let i = 0; i < n; ++i) {
      c.pcm[2 * (c.at + i)] = left[i];
      c.pcm[2 * (c.at + i) + 1] = right[i];
    }
    c.at += n;
    if (c.at * 2 === c.pcm.length) {
      this.port.postMessage({ type: 'captured', pcm: c.pcm, events: c.events }, [c.pcm.buffer]);
      this.capture = null;
    }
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
    if (this.capture) this.keep(left, right, got);
    if (this.measure) this.keepPeaks();
    if (got < frames) {
      this.finish();
    } else if (++this.blocks % REPORT_EVERY === 0) {
      this.postPosition(false);
    }
    return true;
  }
}

registerProcessor('ombrel-player', OmbrelProcessor);
