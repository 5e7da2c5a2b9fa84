// SPDX-License-Identifier: MIT
// The sound side of the page: one AudioContext, the engine's worklet, the
// volume and the analysers the picture reads, and the context time being
// heard (what the display follows). Also renders songs in an
// OfflineAudioContext through the very same worklet (what the tests compare
// with the native library).

export class Player extends EventTarget {
  // Everything the player needs is fetched here, once: after this no request
  // leaves the page.
  static async create(wasmModule) {
    const player = new Player(wasmModule);
    await player.start();
    return player;
  }

  constructor(wasmModule) {
    super();
    this.wasmModule = wasmModule;
    this.volume = 0.8;
    this.muted = false;
    this.currentId = null;
    this.moves = 0;
  }

  async start() {
    const context = new AudioContext({ latencyHint: 'playback' });
    this.context = context;
    await context.audioWorklet.addModule('worklet.js');
    this.node = this.playerNode(context, { autoplay: true, levels: true });
    this.gain = new GainNode(context, { gain: this.volume });
    this.node.connect(this.gain).connect(context.destination);
    // Left and right, each to its analyser, for the picture.
    const split = new ChannelSplitterNode(context, { numberOfOutputs: 2 });
    this.analysers = [0, 1].map(() => new AnalyserNode(context, { fftSize: 2048, smoothingTimeConstant: 0.6 }));
    // The picture reads the song before the volume.
    this.node.connect(split);
    split.connect(this.analysers[0], 0);
    split.connect(this.analysers[1], 1);
    this.node.port.onmessage = (event) => {
      this.dispatchEvent(new CustomEvent(event.data.type, { detail: event.data }));
    };
  }

  playerNode(context, { autoplay, levels = false }) {
    return new AudioWorkletNode(context, 'ombrel-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { wasmModule: this.wasmModule, autoplay, levels },
    });
  }

  get rate() { return this.context.sampleRate; }

  // The context time of the sound leaving the speakers now: the output's
  // own timestamp carried on to this moment, or, where the context has none,
  // its time less the latencies of the output.
  heardTime() {
    const context = this.context;
    const stamp = context.getOutputTimestamp?.();
    if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
      const carried = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
      return Math.min(context.currentTime, carried);
    }
    return context.currentTime - (context.baseLatency || 0) - (context.outputLatency || 0);
  }

  // The context may start only after a gesture: every control calls this.
  wake() {
    if (this.context.state !== 'running') this.context.resume();
  }

  load(id, bytes, { repeats = 0, play = true, startMs = 0, controls } = {}) {
    this.currentId = id;
    this.wake();
    // The worklet gets its own copy of the module.
    this.node.port.postMessage({ type: 'load', id, bytes: bytes.slice(0), repeats, play, startMs, controls });
  }

  // The listener's controls as they stand: {muted, soloed, separation}.
  setControls(controls) { this.node.port.postMessage({ type: 'controls', ...controls }); }

  // A seek and a jump return the number of that move, which the worklet's
  // reports after it carry.
  jump(position) {
    this.node.port.postMessage({ type: 'jump', position, move: ++this.moves });
    return this.moves;
  }

  // For tests: the next `frames` frames the worklet writes, after a seek to
  // `seekMs`, and what it told the library meanwhile ({pcm, events}).
  capture(frames, seekMs) {
    return new Promise((resolve) => {
      const done = (event) => {
        this.removeEventListener('captured', done);
        resolve(event.detail);
      };
      this.addEventListener('captured', done);
      this.node.port.postMessage({ type: 'capture', frames, ms: seekMs });
    });
  }

  play() { this.wake(); this.node.port.postMessage({ type: 'play' }); }
  pause() { this.node.port.postMessage({ type: 'pause' }); }
  seek(ms) {
    this.node.port.postMessage({ type: 'seek', ms, move: ++this.moves });
    return this.moves;
  }
  unload() { this.currentId = null; this.node.port.postMessage({ type: 'unload' }); }
  setRepeats(repeats) { this.node.port.postMessage({ type: 'repeats', repeats }); }

  setVolume(volume) {
    // Whole percents, 0..100 %.
    this.volume = Math.min(100, Math.max(0, Math.round(volume * 100))) / 100;
    this.applyGain();
  }

  // Muted, the output is silent; the volume stays for the unmute.
  setMuted(muted) {
    this.muted = muted;
    this.applyGain();
  }

  applyGain() {
    this.gain.gain.setTargetAtTime(this.muted ? 0 : this.volume, this.context.currentTime, 0.02);
  }

  // Renders `frames` frames of a song at `rate` from `startMs` through the
  // worklet in an OfflineAudioContext; returns the left and right channels.
  // `controls` as setControls takes them, from the song's first frame.
  async renderOffline(bytes, { rate = 44100, startMs = 0, frames, repeats = 0, controls }) {
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: rate });
    await context.audioWorklet.addModule('worklet.js');
    const node = this.playerNode(context, { autoplay: true });
    node.connect(context.destination);
    const loaded = new Promise((resolve, reject) => {
      node.port.onmessage = (event) => {
        if (event.data.type === 'loaded') resolve();
        if (event.data.type === 'error') reject(new Error(event.data.reason));
      };
    });
    node.port.postMessage({ type: 'load', id: 'offline', bytes: bytes.slice(0), repeats, startMs, play: true, controls });
    // The render starts once the worklet holds the song: until then it
    // would write silence ahead of the song's first frame.
    await loaded;
    const buffer = await context.startRendering();
    return [buffer.getChannelData(0), buffer.getChannelData(1)];
  }
}
