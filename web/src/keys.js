// SPDX-License-Identifier: MIT
// The keys: one table says what each key does, and serves both the handler
// and the key list the page shows (h or ?). The keys the page shares with
// `ombrel play` do the same there and are described in the same words; the
// digits, s, [, ], < and > are kept free for the listener's controls.

import { $, element } from './ui.js';

// The table, given what the keys act on. A row: the keys as the list shows
// them (',' and 'or' between them), what they do, and the handler of each key (KeyboardEvent.key; a
// letter stands for its capital too). `shift`: only with Shift held;
// `list`: only while the playlist has the focus.
export function keyMap(controls, page) {
  return [
    { label: ['Space'], does: 'pause / resume', keys: { ' ': () => controls.togglePlay() } },
    { label: ['←', '→'], does: 'seek 5 seconds back / on',
      keys: { ArrowLeft: () => controls.seekBy(-5000), ArrowRight: () => controls.seekBy(5000) } },
    { label: ['Shift', '←', '→'], does: 'seek 30 seconds back / on', shift: true,
      keys: { ArrowLeft: () => controls.seekBy(-30000), ArrowRight: () => controls.seekBy(30000) } },
    { label: ['↑', '↓'], does: 'volume up / down by 5 % (also + or =, and -)',
      keys: { ArrowUp: () => controls.stepVolume(1), ArrowDown: () => controls.stepVolume(-1),
        '+': () => controls.stepVolume(1), '=': () => controls.stepVolume(1), '-': () => controls.stepVolume(-1) } },
    { label: ['n', ',', 'p'], does: 'next / previous song', keys: { n: () => controls.next(), p: () => controls.previous() } },
    { label: ['m'], does: 'mute / unmute', keys: { m: () => controls.toggleMute() } },
    { label: ['h', 'or', '?'], does: 'show or hide the keys', keys: { h: () => toggleKeyList(), '?': () => toggleKeyList() } },
    { label: ['Esc'], does: 'close the key list', keys: { Escape: () => closeKeyList() } },
    { label: ['r'], does: 'repeat: off, once, 3 times, for ever', keys: { r: () => controls.cycleRepeat() } },
    { label: ['d'], does: 'download the song as WAV', keys: { d: () => page.download() } },
    { label: ['o'], does: 'add files', keys: { o: () => page.pickFiles() } },
    { label: ['↑', '↓'], does: 'choose a song (in the playlist)', list: true,
      keys: { ArrowUp: () => page.playlist.moveSelection(-1), ArrowDown: () => page.playlist.moveSelection(1) } },
    { label: ['Enter'], does: 'play the chosen song (in the playlist)', list: true,
      keys: { Enter: () => page.playChosen() } },
    { label: ['Delete'], does: 'remove the chosen song (in the playlist)', list: true,
      keys: { Delete: () => page.removeChosen(), Backspace: () => page.removeChosen() } },
  ];
}

const plainKey = (key) => (key.length === 1 ? key.toLowerCase() : key);

// The handler of a key press where it happened, or null: in the playlist
// its own keys come first.
function handlerFor(rows, event, inList) {
  const key = plainKey(event.key);
  const arrow = key.startsWith('Arrow');
  const fits = (row) => key in row.keys && (!row.list || inList) && (!arrow || Boolean(row.shift) === event.shiftKey);
  const row = rows.find((r) => r.list && fits(r)) ?? rows.find((r) => !r.list && fits(r));
  return row ? row.keys[key] : null;
}

// Keys typed into a form field, the sliders' own arrows, Space on a button
// and presses with Ctrl, Alt or Meta are the browser's.
function leftToTheBrowser(event) {
  const target = event.target;
  if (event.ctrlKey || event.metaKey || event.altKey || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return target.type !== 'range' || event.key.startsWith('Arrow');
  return event.key === ' ' && target instanceof HTMLButtonElement;
}

export function bindKeys(rows) {
  document.addEventListener('keydown', (event) => {
    if (leftToTheBrowser(event)) return;
    const handler = handlerFor(rows, event, event.target === $('playlist'));
    if (!handler) return;
    event.preventDefault();
    handler();
  });
  fillKeyList(rows);
  $('show-keys').addEventListener('click', () => toggleKeyList());
  $('close-keys').addEventListener('click', () => closeKeyList());
}

function fillKeyList(rows) {
  $('key-rows').replaceChildren(...rows.map((row) => {
    const tr = element('tr');
    tr.dataset.keys = JSON.stringify(Object.keys(row.keys));
    if (row.shift) tr.dataset.shift = 'true';
    if (row.list) tr.dataset.list = 'true';
    const keys = element('th');
    for (const part of row.label) keys.append(part === ',' || part === 'or' ? ` ${part} ` : element('kbd', '', part));
    tr.append(keys, element('td', '', row.does));
    return tr;
  }));
}

export function toggleKeyList() {
  const dialog = $('keys-dialog');
  if (dialog.open) dialog.close(); else dialog.show();
}

function closeKeyList() {
  $('keys-dialog').close();
}
