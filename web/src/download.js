// SPDX-License-Identifier: MIT
// The WAV download: the song rendered by the WAV worker (wav-worker.js) off
// the page's thread, then saved as a file.

import { state } from './state.js';
import { $, setStatus } from './ui.js';

export class WavDownload {
  // Starts the worker with the compiled library; resolves once it is ready.
  static async start(wasmModule) {
    const worker = new Worker('wav-worker.js', { type: 'module' });
    await new Promise((resolve, reject) => {
      worker.onmessage = (event) => { if (event.data.type === 'ready') resolve(); };
      worker.onerror = () => reject(new Error('the WAV worker does not start'));
      worker.postMessage({ type: 'init', wasmModule });
    });
    return new WavDownload(worker);
  }

  constructor(worker) {
    this.worker = worker;
    this.jobs = new Map(); // id -> the playlist entry
    this.nextId = 1;
    worker.onmessage = (event) => this.receive(event.data);
  }

  // Renders `entry` with `repeats` and saves it (a song that repeats for
  // ever does not fit a file).
  render(entry, repeats) {
    if (repeats < 0) {
      setStatus('A song that repeats for ever does not fit a file: choose a repeat count first.', 'bad');
      return;
    }
    $('download').disabled = true;
    setStatus(`Rendering ${entry.name} as WAV…`);
    const id = this.nextId++;
    this.jobs.set(id, entry);
    // The worker gets a copy of the module: the playlist keeps its own.
    this.worker.postMessage({ type: 'render', id, bytes: entry.bytes.slice(0), repeats });
  }

  receive(m) {
    const entry = this.jobs.get(m.id);
    if (m.type === 'progress') {
      setStatus(`Rendering ${entry.name} as WAV… ${Math.round(m.fraction * 100)} %`);
      return;
    }
    this.jobs.delete(m.id);
    $('download').disabled = state.current < 0;
    if (m.type === 'error') setStatus(`${entry.name}: ${m.reason}`, 'bad');
    else save(entry, new Uint8Array(m.wav, 0, m.size));
  }
}

function save(entry, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = entry.name.replace(/\.[^.]*$/, '') + '.wav';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  setStatus(`${a.download}: ${(bytes.length / 1048576).toFixed(1)} MiB, 44100 Hz, 16-bit stereo.`, 'good');
}
