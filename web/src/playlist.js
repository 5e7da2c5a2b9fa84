// SPDX-License-Identifier: MIT
// The playlist: the files added, their details read with the page's own
// copy of the library, the list on the page and the entries' order. A file
// the loader refuses keeps its reason and stays in the list, greyed.

import { state } from './state.js';
import { $, element, formatTime } from './ui.js';

export class Playlist {
  // onChoose(index): an entry was clicked.
  constructor(ombrel, onChoose) {
    this.ombrel = ombrel;
    this.onChoose = onChoose;
  }

  // Adds the files at the end; returns the new entries.
  async add(files) {
    const added = [];
    for (const file of files) {
      const entry = this.read(file.name, new Uint8Array(await file.arrayBuffer()));
      state.entries.push(entry);
      added.push(entry);
    }
    this.render();
    return added;
  }

  read(name, bytes) {
    const entry = { id: state.nextId++, name, bytes };
    try {
      const song = this.ombrel.open(bytes, { rate: 44100, repeats: 0 });
      entry.info = song.info;
      entry.instruments = song.instruments();
      entry.lengthMs = song.lengthMs();
      song.close();
    } catch (e) {
      entry.error = e.message;
    }
    return entry;
  }

  render() {
    const list = $('playlist');
    list.replaceChildren(...state.entries.map((entry, index) => this.item(entry, index)));
    $('empty').hidden = state.entries.length > 0;
  }

  item(entry, index) {
    const li = element('li', [entry.error ? 'bad' : '', index === state.current ? 'current' : '',
      index === state.selected ? 'selected' : ''].join(' ').trim());
    li.dataset.index = index;
    const number = element('span', 'n', index === state.current && state.playing ? '▶' : String(index + 1));
    const name = element('span', 'name');
    name.append(
      element('span', 'song-title', entry.error ? entry.name : entry.info.title.trim() || entry.name),
      element('span', 'song-file', entry.error ? entry.error : `${entry.name} · ${entry.info.tracks} tracks`));
    const length = element('span', 'len', entry.error ? '✕' : formatTime(entry.lengthMs));
    li.append(number, name, length);
    li.title = entry.error ? `${entry.name}: ${entry.error}` : entry.name;
    li.addEventListener('click', () => {
      state.selected = index;
      this.onChoose(index);
    });
    return li;
  }

  // The first playable entry from `from` on in steps of `step` (1 or -1),
  // -1 for none.
  playable(from, step) {
    for (let i = from; i >= 0 && i < state.entries.length; i += step) {
      if (!state.entries[i].error) return i;
    }
    return -1;
  }

  // The song on the deck in sight inside the list (the page stays put).
  showCurrent() {
    const list = $('playlist');
    const item = list.children[state.current];
    if (!item) return;
    const top = item.offsetTop - list.offsetTop;
    if (top < list.scrollTop || top + item.offsetHeight > list.scrollTop + list.clientHeight) {
      list.scrollTop = top - (list.clientHeight - item.offsetHeight) / 2;
    }
  }

  // The playlist's own keys: the selection up or down.
  moveSelection(step) {
    const n = state.entries.length;
    if (n) state.selected = Math.min(n - 1, Math.max(0, state.selected + step));
    this.render();
    $('playlist').children[state.selected]?.scrollIntoView({ block: 'nearest' });
  }

  // Takes the selected entry out; returns whether it was the one on the deck.
  removeSelected() {
    const i = state.selected;
    if (i < 0 || i >= state.entries.length) return false;
    state.entries.splice(i, 1);
    const wasCurrent = i === state.current;
    if (i < state.current) state.current -= 1;
    state.selected = Math.min(i, state.entries.length - 1);
    this.render();
    return wasCurrent;
  }

  clear() {
    state.entries = [];
    state.selected = -1;
  }
}
