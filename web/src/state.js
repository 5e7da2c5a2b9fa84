// SPDX-License-Identifier: MIT
// What the page knows: the playlist and the song on the deck. One object,
// shared by the page's parts (and read by the tests).

export const state = {
  // {id, name, bytes, info, instruments, lengthMs} or {id, name, bytes, error}
  entries: [],
  current: -1, // the entry on the deck, -1 for none
  selected: -1, // the entry the playlist's keys act on
  playing: false,
  timeMs: 0, // song time of what plays now
  lengthMs: 0, // the song's length with its repeats (-1: for ever)
  dragging: false, // the seek bar is held
  muted: false,
  nextId: 1,
};

// The entry on the deck, or undefined.
export const currentEntry = () => state.entries[state.current];
