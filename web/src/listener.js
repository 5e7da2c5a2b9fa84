// SPDX-License-Identifier: MIT
// The listener's hand on the mix: each song's muted and soloed tracks and
// the stereo separation, handed to the worklet as they stand and
// remembered in this browser's local storage (nothing leaves the page):
// the separation for every song, the tracks per song (by its content), so
// a song plays again as the listener left it, after a reload too.

import { $ } from './ui.js';

const STORE = 'ombrel.listener';
const DEFAULT_SEPARATION = 100;
const SEPARATION_STEP = 10;
// Songs whose tracks are remembered at most (the oldest go first).
const MOST_SONGS = 200;

// The key of a song's bytes: FNV-1a over them, and their length.
function contentKey(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
  return `${(h >>> 0).toString(16).padStart(8, '0')}-${bytes.length}`;
}

const sorted = (tracks) => [...new Set(tracks)].sort((a, b) => a - b);

function readStore() {
  try {
    const stored = JSON.parse(localStorage.getItem(STORE) ?? '{}');
    const separation = Number.isInteger(stored.separation) && stored.separation >= 0 && stored.separation <= 200
      ? stored.separation : DEFAULT_SEPARATION;
    const songs = stored.songs && typeof stored.songs === 'object' ? stored.songs : {};
    return { separation, songs };
  } catch {
    return { separation: DEFAULT_SEPARATION, songs: {} };
  }
}

export class Listener {
  constructor(player) {
    this.player = player;
    const { separation, songs } = readStore();
    this.separation = separation;
    this.songs = songs;
    this.key = null;
    this.tracks = 0;
    this.muted = [];
    this.soloed = [];
  }

  // The controls a song starts with (as the load hands them over).
  startSong(entry) {
    entry.key ??= contentKey(entry.bytes);
    this.key = entry.key;
    this.tracks = entry.info.tracks;
    const kept = this.songs[this.key];
    const valid = (list) => (Array.isArray(list) ? sorted(list.filter((t) => Number.isInteger(t) && t >= 0 && t < this.tracks)) : []);
    this.muted = valid(kept?.muted);
    this.soloed = valid(kept?.soloed);
    return this.controls();
  }

  controls() { return { muted: this.muted, soloed: this.soloed, separation: this.separation }; }

  // A track from 0 muted or unmuted; one the song has not is left alone.
  toggleMute(track) {
    if (this.key === null || track >= this.tracks) return;
    this.muted = this.muted.includes(track) ? this.muted.filter((t) => t !== track) : sorted([...this.muted, track]);
    this.changed();
  }

  // The track alone, or every track again when it was alone.
  solo(track) {
    if (this.key === null || track >= this.tracks) return;
    this.soloed = this.soloed.length === 1 && this.soloed[0] === track ? [] : [track];
    this.changed();
  }

  setSeparation(percent) {
    const value = Math.min(200, Math.max(0, Math.round(percent / SEPARATION_STEP) * SEPARATION_STEP));
    if (value === this.separation) return;
    this.separation = value;
    this.changed();
  }

  stepSeparation(steps) { this.setSeparation(this.separation + steps * SEPARATION_STEP); }

  changed() {
    if (this.key !== null) this.player.setControls(this.controls());
    this.save();
    this.show();
  }

  save() {
    if (this.key !== null) {
      delete this.songs[this.key];
      if (this.muted.length || this.soloed.length) this.songs[this.key] = { muted: this.muted, soloed: this.soloed };
      const keys = Object.keys(this.songs);
      for (const old of keys.slice(0, Math.max(0, keys.length - MOST_SONGS))) delete this.songs[old];
    }
    try {
      localStorage.setItem(STORE, JSON.stringify({ separation: this.separation, songs: this.songs }));
    } catch {
      // Storage refused (private mode, full): the controls still hold for this visit.
    }
  }

  // The separation control beside the pattern view.
  bind() {
    const slider = $('separation');
    slider.addEventListener('input', () => this.setSeparation(Number(slider.value)));
    this.show();
  }

  show() {
    $('separation').value = this.separation;
    $('separation-value').textContent = `${this.separation} %`;
  }
}
