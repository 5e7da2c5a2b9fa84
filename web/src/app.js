// SPDX-License-Identifier: MIT
// The page: playlist, controls, keys, details, the picture of the sound and
// the WAV download. The sound itself comes from the worklet (player.js).

import { loadOmbrel } from './ombrel-api.js';
import { Player } from './player.js';

const $ = (id) => document.getElementById(id);
const DEMOS = ['demo.dtm', 'demo-packed.dtm', 'demo-classic.dtm'];

const state = {
  entries: [], // {id, name, bytes, info, instruments, lengthMs, error}
  current: -1,
  selected: -1,
  playing: false,
  timeMs: 0,
  lengthMs: 0,
  dragging: false,
  nextId: 1,
};

function formatTime(ms) {
  if (!(ms >= 0)) return '∞';
  const s = Math.floor(ms / 1000);
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  const two = (n) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m % 60)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

function setStatus(text, kind = '') {
  const el = $('status');
  el.textContent = text;
  el.className = `status ${kind}`;
}

const repeats = () => Number($('repeat').value);

// --- the playlist -------------------------------------------------------------

// Reads the details of every file with the page's own copy of the library;
// a file the loader refuses keeps its reason and stays in the list, greyed.
async function addFiles(files) {
  const added = [];
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const entry = { id: state.nextId++, name: file.name, bytes };
    try {
      const song = ombrel.open(bytes, { rate: 44100, repeats: 0 });
      entry.info = song.info;
      entry.instruments = song.instruments();
      entry.lengthMs = song.lengthMs();
      song.close();
    } catch (e) {
      entry.error = e.message;
    }
    state.entries.push(entry);
    added.push(entry);
  }
  renderPlaylist();
  // Nothing playing: start with the first good file just added.
  if (!state.playing) {
    const first = added.findIndex((e) => !e.error);
    if (first >= 0) playIndex(state.entries.indexOf(added[first]));
  }
  const bad = added.filter((e) => e.error);
  if (bad.length) setStatus(`${bad[0].name}: ${bad[0].error}${bad.length > 1 ? ` (and ${bad.length - 1} more)` : ''}`, 'bad');
  return added.length;
}

function renderPlaylist() {
  const list = $('playlist');
  list.replaceChildren();
  state.entries.forEach((entry, index) => {
    const li = document.createElement('li');
    li.dataset.index = index;
    li.className = [entry.error ? 'bad' : '', index === state.current ? 'current' : '',
      index === state.selected ? 'selected' : ''].join(' ').trim();
    const number = document.createElement('span');
    number.className = 'n';
    number.textContent = index === state.current && state.playing ? '▶' : String(index + 1);
    const name = document.createElement('span');
    name.className = 'name';
    const title = document.createElement('span');
    title.className = 'song-title';
    title.textContent = entry.error ? entry.name : entry.info.title.trim() || entry.name;
    const sub = document.createElement('span');
    sub.className = 'song-file';
    sub.textContent = entry.error ? entry.error : `${entry.name} · ${entry.info.tracks} tracks`;
    name.append(title, sub);
    const length = document.createElement('span');
    length.className = 'len';
    length.textContent = entry.error ? '✕' : formatTime(entry.lengthMs);
    li.append(number, name, length);
    li.title = entry.error ? `${entry.name}: ${entry.error}` : entry.name;
    li.addEventListener('click', () => { state.selected = index; if (!entry.error) playIndex(index); else renderPlaylist(); });
    list.append(li);
  });
  $('empty').hidden = state.entries.length > 0;
}

function playable(from, step) {
  for (let i = from; i >= 0 && i < state.entries.length; i += step) {
    if (!state.entries[i].error) return i;
  }
  return -1;
}

function playIndex(index) {
  const entry = state.entries[index];
  if (!entry || entry.error) return;
  state.current = index;
  state.selected = index;
  state.timeMs = 0;
  state.lengthMs = entry.lengthMs;
  state.playing = true;
  player.load(entry.id, entry.bytes, { repeats: repeats() });
  showSong(entry);
  renderPlaylist();
  setStatus('');
}

function next() {
  const i = playable(state.current + 1, 1);
  if (i >= 0) playIndex(i);
  return i >= 0;
}

function previous() {
  // Past the first seconds, back to the song's start; else the one before.
  if (state.timeMs > 3000 || playable(state.current - 1, -1) < 0) {
    if (state.current >= 0) seekTo(0);
  } else {
    playIndex(playable(state.current - 1, -1));
  }
}

function stopAll() {
  state.playing = false;
  state.current = -1;
  player.unload();
  showSong(null);
  renderPlaylist();
  updatePlayButton();
}

// --- the song on the deck -----------------------------------------------------

function showSong(entry) {
  const facts = $('facts');
  const instruments = $('instruments');
  facts.replaceChildren();
  instruments.replaceChildren();
  $('badges').replaceChildren();
  $('seek').disabled = !entry;
  $('download').disabled = !entry;
  if (!entry) {
    $('title').textContent = 'No song loaded';
    $('subtitle').textContent = 'Drop a .dtm file or a folder anywhere on the page, pick files, or try the demo songs.';
    $('length').textContent = '0:00';
    $('time').textContent = '0:00';
    $('seek').value = 0;
    return;
  }
  const info = entry.info;
  $('title').textContent = info.title.trim() || entry.name;
  $('subtitle').textContent = entry.name;
  for (const [text, on] of [['packed', info.packed], [`${info.tracks} tracks`, true], ['panoramic', info.panoramic]]) {
    if (!on) continue;
    const b = document.createElement('span');
    b.className = 'badge';
    b.textContent = text;
    $('badges').append(b);
  }
  const rows = [
    ['Tracks', info.tracks], ['Patterns', info.patterns], ['Positions', info.positions],
    ['Restart', info.restartPosition], ['Speed', info.speed], ['Tempo', info.tempo],
    ['Instruments', info.instruments], ['Cells', info.cellFormat === '2.04' ? 'Digital Tracker 2.04' : 'classic'],
    ['Length', formatTime(entry.lengthMs)], ['Size', `${(entry.bytes.length / 1024).toFixed(1)} KiB`],
  ];
  for (const [k, v] of rows) {
    const pair = document.createElement('div');
    const dt = document.createElement('dt');
    dt.textContent = k;
    const dd = document.createElement('dd');
    dd.textContent = v;
    pair.append(dt, dd);
    facts.append(pair);
  }
  entry.instruments.forEach((inst, i) => {
    const li = document.createElement('li');
    const n = document.createElement('span');
    n.className = 'n';
    n.textContent = String(i + 1).padStart(2, '0');
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = inst.name.trim() || '—';
    const meta = document.createElement('span');
    meta.className = 'meta';
    meta.textContent = inst.lengthBytes > 0
      ? `${inst.bits}-bit${inst.stereo ? ' stereo' : ''} · ${(inst.lengthBytes / 1024).toFixed(1)} K${inst.loopLength > 0 ? ' · loop' : ''}`
      : 'empty';
    li.append(n, name, meta);
    if (inst.lengthBytes === 0) li.className = 'unused';
    instruments.append(li);
  });
  $('length').textContent = formatTime(entry.lengthMs);
  updatePlayButton();
}

function updatePlayButton() {
  const b = $('play');
  $('play-icon').setAttribute('d', state.playing ? 'M7 5h4v14H7zM13 5h4v14h-4z' : 'M8 5v14l11-7z');
  b.setAttribute('aria-label', state.playing ? 'Pause' : 'Play');
}

// The seek bar's span: the song with its repeats, or one play of it when
// it repeats for ever (the bar then starts again at every repeat).
function barLength() {
  return state.lengthMs > 0 ? state.lengthMs : state.entries[state.current]?.lengthMs ?? 0;
}

function updateTime() {
  $('time').textContent = formatTime(state.timeMs);
  if (!state.dragging) {
    const span = barLength();
    $('seek').value = span > 0 ? Math.round((1000 * (state.timeMs % (span + 1e-9))) / span) : 0;
  }
}

function togglePlay() {
  if (state.current < 0) {
    const i = playable(Math.max(0, state.selected), 1);
    if (i >= 0) playIndex(i);
    return;
  }
  state.playing = !state.playing;
  if (state.playing) player.play(); else player.pause();
  updatePlayButton();
  renderPlaylist();
}

function seekTo(ms) {
  if (state.current < 0) return;
  const length = state.lengthMs > 0 ? state.lengthMs : Infinity;
  state.timeMs = Math.min(Math.max(0, ms), length);
  player.seek(state.timeMs);
  updateTime();
}

function setVolume(v) {
  player.setVolume(v);
  $('volume').value = Math.round(player.volume * 100);
}

// --- the WAV download -----------------------------------------------------------

function download() {
  const entry = state.entries[state.current];
  if (!entry) return;
  const r = repeats();
  if (r < 0) {
    setStatus('A song that repeats for ever does not fit a file: choose a repeat count first.', 'bad');
    return;
  }
  $('download').disabled = true;
  setStatus(`Rendering ${entry.name} as WAV…`);
  const id = state.nextId++;
  wavJobs.set(id, entry);
  wavWorker.postMessage({ type: 'render', id, bytes: entry.bytes.slice(0), repeats: r });
}

function onWavMessage(event) {
  const m = event.data;
  const entry = wavJobs.get(m.id);
  if (m.type === 'progress') {
    setStatus(`Rendering ${entry.name} as WAV… ${Math.round(m.fraction * 100)} %`);
    return;
  }
  wavJobs.delete(m.id);
  $('download').disabled = state.current < 0;
  if (m.type === 'error') {
    setStatus(`${entry.name}: ${m.reason}`, 'bad');
    return;
  }
  const url = URL.createObjectURL(new Blob([m.wav], { type: 'audio/wav' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = entry.name.replace(/\.[^.]*$/, '') + '.wav';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  setStatus(`${a.download}: ${(m.wav.byteLength / 1048576).toFixed(1)} MiB, 44100 Hz, 16-bit stereo.`, 'good');
}

// --- the picture ------------------------------------------------------------------

function drawLoop() {
  const canvas = $('scope');
  const g = canvas.getContext('2d');
  const samples = [new Float32Array(1024), new Float32Array(1024)];
  const levels = [0, 0];
  // The trace follows the loudness slowly, so quiet songs fill the picture
  // too; the meters show the true level.
  let span = 0.25;
  const frame = () => {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.round(canvas.clientWidth * dpr);
    const h = Math.round(canvas.clientHeight * dpr);
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    g.clearRect(0, 0, w, h);
    const meterW = Math.round(14 * dpr);
    const gap = Math.round(8 * dpr);
    const scopeW = w - 2 * meterW - 3 * gap;
    // Faint grid.
    g.strokeStyle = 'rgba(140, 160, 255, 0.08)';
    g.lineWidth = 1;
    for (let i = 1; i < 8; ++i) {
      const x = gap + (scopeW * i) / 8;
      g.beginPath(); g.moveTo(x, 0); g.lineTo(x, h); g.stroke();
    }
    g.beginPath(); g.moveTo(gap, h / 2); g.lineTo(gap + scopeW, h / 2); g.stroke();
    const colors = ['#5ee7ff', '#ff6bd6'];
    let loudest = 0;
    for (let c = 0; c < 2; ++c) {
      player.analysers[c].getFloatTimeDomainData(samples[c]);
      const s = samples[c];
      // Start at a rising zero crossing so the trace stands still.
      let start = 0;
      for (let i = 1; i < 512; ++i) { if (s[i - 1] < 0 && s[i] >= 0) { start = i; break; } }
      const n = 512;
      g.beginPath();
      let peak = 0;
      for (let i = 0; i < n; ++i) {
        const v = s[start + i];
        peak = Math.max(peak, Math.abs(v));
        const x = gap + (scopeW * i) / (n - 1);
        const y = h / 2 - (v / span) * h * 0.42;
        if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
      }
      g.strokeStyle = colors[c];
      g.lineWidth = 2 * dpr;
      g.shadowColor = colors[c];
      g.shadowBlur = 8 * dpr;
      g.globalAlpha = 0.9;
      g.stroke();
      g.shadowBlur = 0;
      g.globalAlpha = 1;
      loudest = Math.max(loudest, peak);
      levels[c] = Math.max(peak, levels[c] * 0.92);
      const x = w - (2 - c) * (meterW + gap);
      // -48 dB .. 0 dB from the foot to the top.
      const db = 20 * Math.log10(Math.max(levels[c], 1e-6));
      const mh = Math.min(1, Math.max(0, (db + 48) / 48)) * (h - 2 * gap);
      g.fillStyle = 'rgba(255, 255, 255, 0.06)';
      g.fillRect(x, gap, meterW, h - 2 * gap);
      const grad = g.createLinearGradient(0, h - gap, 0, gap);
      grad.addColorStop(0, colors[c]);
      grad.addColorStop(1, '#ffe66b');
      g.fillStyle = grad;
      g.fillRect(x, h - gap - mh, meterW, mh);
    }
    span = Math.max(0.02, loudest > span ? loudest : span * 0.995 + loudest * 0.005);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// --- files from drops and pickers ---------------------------------------------------

const isModuleName = (name) => /\.dtm$/i.test(name);

async function filesOfEntry(entry, out) {
  if (entry.isFile) {
    if (isModuleName(entry.name)) out.push(await new Promise((ok, fail) => entry.file(ok, fail)));
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    const children = [];
    for (;;) {
      const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
      if (batch.length === 0) break;
      children.push(...batch);
    }
    children.sort((a, b) => a.name.localeCompare(b.name, undefined, { numeric: true }));
    for (const child of children) await filesOfEntry(child, out);
  }
}

async function onDrop(event) {
  event.preventDefault();
  $('drop-veil').hidden = true;
  player.wake();
  const files = [];
  const items = [...(event.dataTransfer.items || [])];
  if (items.length && items[0].webkitGetAsEntry) {
    // Files dropped one by one are taken whatever their names; folders give
    // their .dtm files.
    for (const entry of items.map((i) => i.webkitGetAsEntry()).filter(Boolean)) {
      if (entry.isFile) files.push(await new Promise((ok, fail) => entry.file(ok, fail)));
      else await filesOfEntry(entry, files);
    }
  } else {
    files.push(...event.dataTransfer.files);
  }
  if (files.length) await addFiles(files);
  else setStatus('No .dtm files in what was dropped.', 'bad');
}

// --- keys -----------------------------------------------------------------------------

function onKey(event) {
  if (event.target instanceof HTMLInputElement && event.target.type !== 'range') return;
  if (event.target instanceof HTMLSelectElement || event.ctrlKey || event.metaKey || event.altKey) return;
  const inList = event.target === $('playlist');
  const key = event.key;
  // The sliders keep their own arrows (the seek bar seeks, the other sets
  // the volume).
  if (event.target instanceof HTMLInputElement && key.startsWith('Arrow')) return;
  const handled = () => event.preventDefault();
  if (key === ' ' && !(event.target instanceof HTMLButtonElement)) { handled(); togglePlay(); }
  else if (key === 'ArrowRight' && !inList) { handled(); seekTo(state.timeMs + (event.shiftKey ? 30000 : 5000)); }
  else if (key === 'ArrowLeft' && !inList) { handled(); seekTo(state.timeMs - (event.shiftKey ? 30000 : 5000)); }
  else if (key === 'ArrowUp' && !inList) { handled(); setVolume(player.volume + 0.05); }
  else if (key === 'ArrowDown' && !inList) { handled(); setVolume(player.volume - 0.05); }
  else if (key === 'ArrowDown' || key === 'ArrowUp') {
    handled();
    const n = state.entries.length;
    if (n) state.selected = Math.min(n - 1, Math.max(0, state.selected + (key === 'ArrowDown' ? 1 : -1)));
    renderPlaylist();
    $('playlist').children[state.selected]?.scrollIntoView({ block: 'nearest' });
  } else if (key === 'Enter' && inList) { handled(); playIndex(state.selected); }
  else if ((key === 'Delete' || key === 'Backspace') && inList) { handled(); removeSelected(); }
  else if (key === 'n' || key === 'N') { handled(); next(); }
  else if (key === 'p' || key === 'P') { handled(); previous(); }
  else if (key === 'r' || key === 'R') { handled(); cycleRepeat(); }
  else if (key === 'd' || key === 'D') { handled(); download(); }
  else if (key === 'o' || key === 'O') { handled(); $('pick-files').click(); }
}

function removeSelected() {
  const i = state.selected;
  if (i < 0 || i >= state.entries.length) return;
  state.entries.splice(i, 1);
  if (i === state.current) stopAll();
  else if (i < state.current) state.current -= 1;
  state.selected = Math.min(i, state.entries.length - 1);
  renderPlaylist();
}

function cycleRepeat() {
  const select = $('repeat');
  select.selectedIndex = (select.selectedIndex + 1) % select.options.length;
  select.dispatchEvent(new Event('change'));
  setStatus(`Repeat: ${select.options[select.selectedIndex].text}`);
}

// --- start --------------------------------------------------------------------------------

let ombrel;
let player;
let wavWorker;
const wavJobs = new Map();
let demoBytes = [];

async function start() {
  // Every file the page needs is fetched now; afterwards nothing leaves it.
  const response = await fetch('ombrel.wasm');
  // A server that does not say application/wasm still gets the page going.
  const wasmModule = response.headers.get('content-type')?.startsWith('application/wasm')
    ? await WebAssembly.compileStreaming(response)
    : await WebAssembly.compile(await response.arrayBuffer());
  [ombrel, player] = await Promise.all([loadOmbrel({ wasmModule }), Player.create(wasmModule)]);
  demoBytes = await Promise.all(DEMOS.map(async (name) => new Uint8Array(await (await fetch(`demo/${name}`)).arrayBuffer())));
  wavWorker = new Worker('wav-worker.js', { type: 'module' });
  await new Promise((resolve, reject) => {
    wavWorker.onmessage = (event) => { if (event.data.type === 'ready') resolve(); };
    wavWorker.onerror = () => reject(new Error('the WAV worker does not start'));
    wavWorker.postMessage({ type: 'init', wasmModule });
  });
  wavWorker.onmessage = onWavMessage;

  player.addEventListener('position', ({ detail }) => {
    if (detail.id !== state.entries[state.current]?.id) return;
    state.timeMs = detail.timeMs;
    updateTime();
    $('pos-order').textContent = `Position ${String(detail.order).padStart(2, '0')}`;
    $('pos-pattern').textContent = `Pattern ${String(detail.pattern).padStart(2, '0')}`;
    $('pos-row').textContent = `Row ${String(detail.row).padStart(2, '0')}`;
    $('pos-repeat').textContent = detail.repeat > 0 ? `Repeat ${detail.repeat}` : '';
  });
  // A song's length comes when it is loaded and again when the repeat
  // count changes it.
  const showLength = ({ detail }) => {
    if (detail.id !== state.entries[state.current]?.id) return;
    state.lengthMs = detail.lengthMs;
    $('length').textContent = formatTime(detail.lengthMs);
  };
  player.addEventListener('loaded', showLength);
  player.addEventListener('length', showLength);
  player.addEventListener('ended', ({ detail }) => {
    if (detail.id !== state.entries[state.current]?.id) return;
    if (!next()) {
      state.playing = false;
      state.timeMs = state.lengthMs;
      updateTime();
      updatePlayButton();
      renderPlaylist();
    }
  });
  player.addEventListener('error', ({ detail }) => setStatus(detail.reason, 'bad'));

  $('play').addEventListener('click', togglePlay);
  $('next').addEventListener('click', next);
  $('prev').addEventListener('click', previous);
  $('download').addEventListener('click', download);
  $('volume').addEventListener('input', (e) => player.setVolume(e.target.value / 100));
  $('repeat').addEventListener('change', () => {
    if (state.current >= 0) player.setRepeats(repeats());
  });
  const seek = $('seek');
  seek.addEventListener('pointerdown', () => { state.dragging = true; });
  seek.addEventListener('input', () => {
    $('time').textContent = formatTime((seek.value / 1000) * barLength());
    if (!state.dragging) seekTo((seek.value / 1000) * barLength()); // keyboard on the bar
  });
  seek.addEventListener('change', () => { state.dragging = false; seekTo((seek.value / 1000) * barLength()); });
  $('add-files').addEventListener('click', () => $('pick-files').click());
  $('add-folder').addEventListener('click', () => $('pick-folder').click());
  $('pick-files').addEventListener('change', async (e) => { await addFiles([...e.target.files]); e.target.value = ''; });
  $('pick-folder').addEventListener('change', async (e) => {
    const files = [...e.target.files].filter((f) => isModuleName(f.name))
      .sort((a, b) => a.webkitRelativePath.localeCompare(b.webkitRelativePath, undefined, { numeric: true }));
    if (files.length) await addFiles(files); else setStatus('No .dtm files in that folder.', 'bad');
    e.target.value = '';
  });
  $('demos').addEventListener('click', () => {
    player.wake();
    addFiles(DEMOS.map((name, i) => new File([demoBytes[i]], name)));
  });
  $('clear').addEventListener('click', () => { state.entries = []; state.selected = -1; stopAll(); });
  document.addEventListener('keydown', onKey);
  let depth = 0;
  document.addEventListener('dragenter', (e) => { e.preventDefault(); depth++; $('drop-veil').hidden = false; });
  document.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; $('drop-veil').hidden = true; } });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => { depth = 0; onDrop(e); });

  renderPlaylist();
  drawLoop();
  setStatus(`Ready · libombrel ${ombrel.version()} · ${player.rate} Hz`);
}

// What the tests reach: the ready promise, the playlist, files added as a
// drop would add them, and renders through the worklet offline.
window.ombrelPage = {
  ready: start(),
  state,
  addFiles,
  renderOffline: (index, options) => player.renderOffline(state.entries[index].bytes, options),
  get player() { return player; },
};
window.ombrelPage.ready.catch((e) => setStatus(`The player cannot start: ${e.message}`, 'bad'));
