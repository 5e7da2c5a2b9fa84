// SPDX-License-Identifier: MIT
// The keys: one table says what each key does, and serves both the handler
// and the key list the page shows (h or ?). The keys the page shares with
// `ombrel play` do the same there and are described in the same words.

import { $, element } from './ui.js';

// The table, given what the keys act on. A row: the keys as the list shows
// them (',' and 'or' between them), what they do, and the handler of each key (KeyboardEvent.key; a
// letter stands for its capital too). `shift`: only with Shift held;
// `list`: only while the playlist has the focus. A handler is given
// whether the key before it was s (a digit then solos its track).
export function keyMap(controls, page) {
  const listener = page.listener;
  const digits = {};
  for (let d = 0; d <= 9; ++d) {
    const track = d === 0 ? 9 : d - 1;
    digits[String(d)] = (afterS) => (afterS ? listener.solo(track) : listener.toggleMute(track));
  }
  let afterS = false;
  const rows = [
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
    { label: ['1-9', ',', '0'], does: 'mute / unmute track 1-9, 10 (M marks a muted track)', keys: digits },
    { label: ['s', 'then a digit'], does: 'solo that track (S); the same again: every track heard',
      keys: { s: () => { afterS = true; } } },
    { label: ['[', ',', ']'], does: 'the previous / next position of the order list',
      keys: { '[': () => controls.jumpBy(-1), ']': () => controls.jumpBy(1) } },
    { label: ['<', ',', '>'], does: 'stereo separation down / up by 10 %',
      keys: { '<': () => listener.stepSeparation(-1), '>': () => listener.stepSeparation(1) } },
    { label: ['↑', '↓'], does: 'choose a song (in the playlist)', list: true,
      keys: { ArrowUp: () => page.playlist.moveSelection(-1), ArrowDown: () => page.playlist.moveSelection(1) } },
    { label: ['Enter'], does: 'play the chosen song (in the playlist)', list: true,
      keys: { Enter: () => page.playChosen() } },
    { label: ['Delete'], does: 'remove the chosen song (in the playlist)', list: true,
      keys: { Delete: () => page.removeChosen(), Backspace: () => page.removeChosen() } },
  ];
  // Any key ends the wait for a digit after s.
  for (const row of rows) {
    for (const [key, handler] of Object.entries(row.keys)) {
      row.keys[key] = () => {
        const wasS = afterS;
        afterS = false;
        handler(wasS);
      };
    }
  }
  return rows;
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
    for (const part of row.label) {
      keys.append(part === ',' || part === 'or' || part.includes(' ') ? ` ${part} ` : element('kbd', '', part));
    }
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
