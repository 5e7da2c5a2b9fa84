// SPDX-License-Identifier: MIT
// The song on the deck: title, badges, details, instruments, where it
// plays, the time, the seek bar and the play button's face.

import { state } from './state.js';
import { $, element, formatTime } from './ui.js';

const EMPTY_SUBTITLE = 'Drop a .dtm file or a folder anywhere on the page, pick files, or try the demo songs.';

function facts(entry) {
  const info = entry.info;
  return [
    ['Tracks', info.tracks], ['Patterns', info.patterns], ['Positions', info.positions],
    ['Restart', info.restartPosition], ['Speed', info.speed], ['Tempo', info.tempo],
    ['Instruments', info.instruments], ['Cells', info.cellFormat === '2.04' ? 'Digital Tracker 2.04' : 'classic'],
    ['Length', formatTime(entry.lengthMs)], ['Size', `${(entry.bytes.length / 1024).toFixed(1)} KiB`],
  ];
}

// A tile of the details; a long value takes two columns.
function factTile([name, value]) {
  const pair = element('div', String(value).length > 12 ? 'wide' : '');
  pair.append(element('dt', '', name), element('dd', '', String(value)));
  return pair;
}

function instrumentLine(inst, i) {
  const li = element('li', inst.lengthBytes === 0 ? 'unused' : '');
  const meta = inst.lengthBytes > 0
    ? `${inst.bits}-bit${inst.stereo ? ' stereo' : ''} · ${(inst.lengthBytes / 1024).toFixed(1)} K${inst.loopLength > 0 ? ' · loop' : ''}`
    : 'empty';
  li.append(element('span', 'n', String(i + 1).padStart(2, '0')), element('span', 'name', inst.name.trim() || '—'),
    element('span', 'meta', meta));
  return li;
}

// Shows `entry` (or nothing for null).
export function showSong(entry) {
  $('seek').disabled = !entry;
  $('download').disabled = !entry;
  $('facts').replaceChildren(...(entry ? facts(entry).map(factTile) : []));
  $('instruments').replaceChildren(...(entry ? entry.instruments.map(instrumentLine) : []));
  $('badges').replaceChildren();
  showPlaying();
  if (!entry) {
    $('title').textContent = 'No song loaded';
    $('subtitle').textContent = EMPTY_SUBTITLE;
    $('length').textContent = '0:00';
    $('time').textContent = '0:00';
    $('seek').value = 0;
    return;
  }
  const info = entry.info;
  $('title').textContent = info.title.trim() || entry.name;
  $('subtitle').textContent = entry.name;
  for (const [text, on] of [['packed', info.packed], [`${info.tracks} tracks`, true], ['panoramic', info.panoramic]]) {
    if (on) $('badges').append(element('span', 'badge', text));
  }
  $('length').textContent = formatTime(entry.lengthMs);
}

// The play button: a pause sign while the song plays.
export function showPlaying() {
  $('play-icon').setAttribute('d', state.playing ? 'M7 5h4v14H7zM13 5h4v14h-4z' : 'M8 5v14l11-7z');
  $('play').setAttribute('aria-label', state.playing ? 'Pause' : 'Play');
}

// The seek bar's span: the song with its repeats, or one play of it when
// it repeats for ever (the bar then starts again at every repeat).
export function barLength() {
  return state.lengthMs > 0 ? state.lengthMs : state.entries[state.current]?.lengthMs ?? 0;
}

export function showTime() {
  $('time').textContent = formatTime(state.timeMs);
  if (!state.dragging) {
    const span = barLength();
    $('seek').value = span > 0 ? Math.round((1000 * (state.timeMs % (span + 1e-9))) / span) : 0;
  }
}

export function showLength() {
  $('length').textContent = formatTime(state.lengthMs);
}

// Where the song plays: the worklet's position message (the order position
// counted from 0, as the tool shows it, out of the song's positions).
export function showPosition({ order, pattern, row, repeat }) {
  const two = (n) => String(n).padStart(2, '0');
  $('pos-order').textContent = `Position ${order}/${state.entries[state.current]?.info.positions ?? '–'}`;
  $('pos-pattern').textContent = `Pattern ${two(pattern)}`;
  $('pos-row').textContent = `Row ${two(row)}`;
  $('pos-repeat').textContent = repeat > 0 ? `Repeat ${repeat}` : '';
}
