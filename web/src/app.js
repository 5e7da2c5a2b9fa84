// SPDX-License-Identifier: MIT
// The page: starts the library (the ombrel package), the sound (player.js)
// and the WAV worker, and joins the parts: the playlist (playlist.js), the
// transport (controls.js), the deck (deck.js), the pattern view
// (patterns.js), the listener's controls (listener.js), the keys (keys.js),
// the picture (scope.js) and the files dropped or picked (files.js).

import { Controls } from './controls.js';
import { showSong } from './deck.js';
import { WavDownload } from './download.js';
import { filesOfDrop, filesOfFolder } from './files.js';
import { bindKeys, keyMap } from './keys.js';
import { Listener } from './listener.js';
import { PatternView } from './patterns.js';
import { Player } from './player.js';
import { Playlist } from './playlist.js';
import { Scope } from './scope.js';
import { currentEntry, state } from './state.js';
import { compileOmbrel, loadOmbrel } from './ombrel/lib/index.js';
import { $, setStatus } from './ui.js';

const DEMOS = ['demo.dtm', 'demo-packed.dtm', 'demo-classic.dtm'];

// Every file the page needs is fetched here; afterwards nothing leaves it.
// The library comes from the npm package beside the page, compiled once for
// the page, the worklet and the WAV worker.
async function loadEverything() {
  const wasmModule = await compileOmbrel();
  const [ombrel, player, wav, demos] = await Promise.all([
    loadOmbrel({ wasmModule }),
    Player.create(wasmModule),
    WavDownload.start(wasmModule),
    Promise.all(DEMOS.map(async (name) => new File([await (await fetch(`demo/${name}`)).arrayBuffer()], name))),
  ]);
  return { ombrel, player, wav, demos };
}

// What the page does beyond the transport: files in and out.
class Page {
  constructor({ ombrel, player, wav, demos }) {
    this.ombrel = ombrel;
    this.player = player;
    this.wav = wav;
    this.demos = demos;
    this.playlist = new Playlist(ombrel, (index) => this.controls.choose(index));
    this.listener = new Listener(player);
    this.view = new PatternView(ombrel, {
      mute: (track) => this.listener.toggleMute(track),
      solo: (track) => this.listener.solo(track),
      jump: (position) => this.controls.jump(position),
      controls: () => this.listener.controls(),
    });
    this.controls = new Controls(player, this.playlist, { listener: this.listener, view: this.view });
  }

  // Adds files to the playlist; with nothing playing, the first good one
  // plays. The first refusal goes to the status line.
  async addFiles(files) {
    const added = await this.playlist.add(files);
    if (!state.playing) {
      const first = added.find((e) => !e.error);
      if (first) this.controls.playIndex(state.entries.indexOf(first));
    }
    const bad = added.filter((e) => e.error);
    if (bad.length) {
      setStatus(`${bad[0].name}: ${bad[0].error}${bad.length > 1 ? ` (and ${bad.length - 1} more)` : ''}`, 'bad');
    }
    return added.length;
  }

  async addFound(files, where) {
    if (files.length) await this.addFiles(files);
    else setStatus(`No modules in ${where}.`, 'bad');
  }

  download() {
    const entry = currentEntry();
    if (entry) this.wav.render(entry, this.controls.repeats());
  }

  pickFiles() { $('pick-files').click(); }

  playChosen() { this.controls.playIndex(state.selected); }

  removeChosen() {
    if (this.playlist.removeSelected()) this.controls.stop();
  }

  bindFiles() {
    $('add-files').addEventListener('click', () => this.pickFiles());
    $('add-folder').addEventListener('click', () => $('pick-folder').click());
    $('pick-files').addEventListener('change', async (e) => {
      await this.addFiles([...e.target.files]);
      e.target.value = '';
    });
    $('pick-folder').addEventListener('change', async (e) => {
      await this.addFound(await filesOfFolder(this.ombrel, e.target.files), 'that folder');
      e.target.value = '';
    });
    $('demos').addEventListener('click', () => { this.player.wake(); this.addFiles(this.demos); });
    $('clear').addEventListener('click', () => { this.playlist.clear(); this.controls.stop(); });
    $('download').addEventListener('click', () => this.download());
    this.bindDrops();
  }

  bindDrops() {
    let depth = 0;
    const veil = $('drop-veil');
    document.addEventListener('dragenter', (e) => { e.preventDefault(); depth++; veil.hidden = false; });
    document.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; veil.hidden = true; } });
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', async (e) => {
      e.preventDefault();
      depth = 0;
      veil.hidden = true;
      this.player.wake();
      await this.addFound(await filesOfDrop(this.ombrel, e.dataTransfer), 'what was dropped');
    });
  }
}

async function start() {
  const page = new Page(await loadEverything());
  page.controls.bindControls();
  page.controls.bindPlayer();
  page.controls.follow();
  page.listener.bind();
  page.bindFiles();
  bindKeys(keyMap(page.controls, page));
  page.playlist.render();
  showSong(null);
  new Scope($('scope'), page.player.analysers).start();
  setStatus(`Ready · libombrel ${page.ombrel.version()} · ${page.player.rate} Hz`);
  return page;
}

// What the tests reach: the ready promise, the page's state, files added as
// a drop would add them, renders through the worklet offline, the pattern
// view's marks and the listener's controls.
let page = null;
window.ombrelPage = {
  ready: start().then((started) => { page = started; }),
  state,
  addFiles: (files) => page.addFiles(files),
  renderOffline: (index, options) => page.player.renderOffline(state.entries[index].bytes, options),
  get player() { return page?.player; },
  marked: () => page.view.marked(),
  heard: () => ({ heard: page.player.heardTime(), shown: page.controls.shownReport?.time ?? null,
    latency: page.player.context.outputLatency }),
  get listener() { return page?.listener; },
  get view() { return page?.view; },
};
window.ombrelPage.ready.catch((e) => setStatus(`The player cannot start: ${e.message}`, 'bad'));
