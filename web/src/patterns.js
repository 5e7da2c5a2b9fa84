// SPDX-License-Identifier: MIT
// The song as written, following what is heard: the order list with the
// position playing marked, and the pattern view: the rows of the pattern
// playing, the row heard in the middle, a column per track under its head
// (its number, M for muted or S for soloed, the note and instrument it
// plays, a level meter). The rows are built when the pattern changes; each
// animation frame only moves them and sets the meters, and text is written
// only where it changed.
//
// The listener's hand on it: a click on a track's head mutes or unmutes
// the track, a double click (a long press on a touch screen) solos it, a
// click on a position of the order list goes there.

import { $, element } from './ui.js';

// The meters: -42 dB at the foot; falling back by this much a frame.
const METER_FLOOR_DB = -42;
const METER_FALL = 0.86;
// Lines of rows shown above and below the row heard (as many as the
// style's --around at most).
const LINES_AROUND = 8;
// A single click waits this long for a second one (then it is a solo).
const DOUBLE_CLICK_MS = 260;
const LONG_PRESS_MS = 500;

const two = (n) => String(n).padStart(2, '0');

// A level 0..1 as the meter's height 0..1.
function meterHeight(level) {
  if (!(level > 0)) return 0;
  const db = 20 * Math.log10(level);
  return Math.min(1, Math.max(0, (db - METER_FLOOR_DB) / -METER_FLOOR_DB));
}

// One track's head: a button with its number, mark, note and meter.
class TrackHead {
  // onHeard(heard): the track is now heard or not.
  constructor(track, onHeard) {
    this.onHeard = onHeard;
    this.el = element('button', 'head');
    this.el.type = 'button';
    this.el.dataset.track = track;
    this.mark = element('span', 'mark');
    this.note = element('span', 'note', '... ..');
    const meter = element('span', 'meter');
    this.bars = [element('i', 'l'), element('i', 'r')];
    meter.append(...this.bars);
    this.el.append(element('span', 'num', two(track + 1)), this.mark, this.note, meter);
    this.el.title = `Track ${track + 1}: click to mute, double click (or a long press) to solo`;
    this.shown = { note: '', mark: '', heard: true, levels: [-1, -1] };
    this.levels = [0, 0];
  }

  // `state` a track of the worklet's report ([note, instrument, volume,
  // pan, effect, param, sounding, left, right, muted, soloed, heard]).
  show(state, noteName, fresh) {
    const [note, instrument, , , , , sounding, left, right] = state;
    const text = sounding ? `${noteName(note)} ${instrument ? two(instrument) : '..'}` : '... ..';
    if (text !== this.shown.note) { this.note.textContent = text; this.shown.note = text; }
    if (fresh) {
      this.levels[0] = Math.max(left, this.levels[0] * METER_FALL);
      this.levels[1] = Math.max(right, this.levels[1] * METER_FALL);
    } else {
      this.levels[0] *= METER_FALL;
      this.levels[1] *= METER_FALL;
    }
    this.showLevels();
  }

  // The listener's controls as they stand (shown at once, heard a moment
  // later): M for muted, S for soloed, greyed while not heard.
  showMarks(muted, soloed, heard) {
    const s = this.shown;
    const mark = soloed ? 'S' : muted ? 'M' : '';
    if (mark !== s.mark) {
      this.mark.textContent = mark;
      s.mark = mark;
      this.el.setAttribute('aria-pressed', String(mark !== ''));
    }
    if (heard !== s.heard) {
      s.heard = heard;
      this.el.classList.toggle('unheard', !heard);
      this.onHeard(heard);
    }
  }

  quiet() {
    this.levels[0] *= METER_FALL;
    this.levels[1] *= METER_FALL;
    this.showLevels();
  }

  showLevels() {
    for (let c = 0; c < 2; ++c) {
      const h = Math.round(meterHeight(this.levels[c]) * 100) / 100;
      if (h !== this.shown.levels[c]) {
        this.bars[c].style.transform = `scaleX(${h})`;
        this.shown.levels[c] = h;
      }
    }
  }
}

export class PatternView {
  // hand: {mute(track), solo(track), jump(position)}, what the listener's
  // gestures ask for, and controls(): the tracks muted and soloed now.
  constructor(ombrel, hand) {
    this.ombrel = ombrel;
    this.hand = hand;
    this.song = null;
    this.rowTexts = new Map();
    this.heads = [];
    this.lines = null;
    this.shown = { pattern: -1, row: -1, order: -1 };
    this.lastReport = null;
    this.reached = []; // whether the song plays each order position
    this.noteName = (n) => ombrel.noteName(n);
    this.bindGestures();
  }

  // The song on the deck (an entry of the playlist, or null): its order
  // list and its tracks' heads.
  setSong(entry) {
    this.song?.close();
    this.song = null;
    this.rowTexts.clear();
    this.shown = { pattern: -1, row: -1, order: -1 };
    this.lastReport = null;
    this.buildLines();
    this.reached = [];
    if (!entry) {
      $('order').replaceChildren();
      $('heads').replaceChildren();
      $('shades').replaceChildren();
      this.heads = [];
      $('patterns').hidden = true;
      return;
    }
    $('patterns').hidden = false;
    this.song = this.ombrel.open(entry.bytes, { rate: 44100 });
    const pattern = $('pattern');
    this.cellChars = entry.info.cellFormat === '2.04' ? 13 : 10;
    pattern.style.setProperty('--cell', `${this.cellChars}ch`);
    pattern.scrollLeft = 0;
    this.heads = Array.from({ length: entry.info.tracks }, (_, t) => new TrackHead(t, (heard) => this.dimColumn(t, !heard)));
    $('heads').replaceChildren(element('span', 'rownum'), ...this.heads.map((h) => h.el));
    $('shades').replaceChildren(...this.heads.map((_, t) => {
      const shade = element('div', 'shade');
      shade.style.left = `calc(5ch + ${t} * (var(--cell) + 2ch))`;
      return shade;
    }));
    this.showOrder();
  }

  showOrder() {
    const song = this.song;
    this.reached = [];
    this.order = song.order();
    $('order').replaceChildren(...this.order.map((pattern, position) => {
      const li = element('li');
      const button = element('button', '', two(pattern));
      button.type = 'button';
      button.dataset.position = position;
      let reached = true;
      try { song.positionTime(position); } catch { reached = false; }
      this.reached[position] = reached;
      button.title = `Position ${position}: pattern ${pattern}${reached ? '' : ' (the song never plays it)'}`;
      if (!reached) button.classList.add('never');
      li.append(element('span', 'pos', String(position)), button);
      return li;
    }));
  }

  // A pattern's rows as the view writes them, kept per pattern: each
  // track's cell with a space either side, and the same with the dots of
  // empty fields left out (the bright layer).
  linesOf(pattern) {
    let lines = this.rowTexts.get(pattern);
    if (!lines) {
      const rows = this.song.patternRows(pattern);
      lines = Array.from({ length: rows }, (_, row) => {
        const text = this.song.formatRow(pattern, row).split('|').map((cell) => ` ${cell} `).join('');
        return { text, ink: text.replace(/\./g, ' ') };
      });
      this.rowTexts.set(pattern, lines);
    }
    return lines;
  }

  // The next position's pattern made ready while the page is idle, so that
  // going on to it only writes lines.
  prepareNext(position) {
    const song = this.song;
    const next = this.order?.[position + 1];
    if (next === undefined || this.rowTexts.has(next)) return;
    const idle = window.requestIdleCallback ?? ((run) => setTimeout(run, 200));
    idle(() => { if (this.song === song) this.linesOf(next); }, { timeout: 1000 });
  }

  // The view has a fixed set of lines, the one in the middle for the row
  // heard; a row is one line of text in two layers (the whole row faint, so
  // the dots of empty fields show, and over it what is written, bright).
  // Moving on a row writes the lines' texts again: a few milliseconds for
  // 32 tracks, spread over the rows rather than at each new pattern.
  buildLines() {
    this.lines = Array.from({ length: 2 * LINES_AROUND + 1 }, (_, i) => {
      const el = element('div', i === LINES_AROUND ? 'row now' : 'row');
      const line = { el, num: element('span', 'rownum'), dots: element('span', 'dots'), ink: element('span', 'ink'),
        shown: null };
      el.append(line.num, line.dots, line.ink);
      return line;
    });
    $('rows').replaceChildren(...this.lines.map((line) => line.el));
  }

  showRows(pattern, row) {
    const lines = this.linesOf(pattern);
    this.lines.forEach((line, i) => {
      const r = row - LINES_AROUND + i;
      const text = lines[r];
      if (text === line.shown) return;
      line.shown = text;
      line.num.textContent = text ? two(r) : '';
      line.dots.textContent = text ? text.text : '';
      line.ink.textContent = text ? text.ink : '';
      line.el.classList.toggle('beat', Boolean(text) && r % 4 === 0);
    });
  }

  // A track's column greyed while it is not heard.
  dimColumn(track, dim) {
    $('shades').children[track]?.classList.toggle('unheard', dim);
  }

  // What is heard: the worklet's report at the heard time (null: nothing).
  // Called every animation frame; `report` may be the one shown before.
  show(report) {
    if (!this.song) return;
    const { muted, soloed } = this.hand.controls();
    this.heads.forEach((head, t) => {
      head.showMarks(muted.includes(t), soloed.includes(t), soloed.length ? soloed.includes(t) : !muted.includes(t));
    });
    if (!report) {
      for (const head of this.heads) head.quiet();
      return;
    }
    const fresh = report !== this.lastReport;
    this.lastReport = report;
    const s = this.shown;
    if (report.order !== s.order) this.markOrder(report.order);
    if (report.pattern !== s.pattern || report.row !== s.row) {
      if (report.pattern !== s.pattern) this.prepareNext(report.order);
      this.showRows(report.pattern, report.row);
      s.pattern = report.pattern;
      s.row = report.row;
    }
    const tracks = report.tracks;
    this.heads.forEach((head, t) => {
      if (tracks?.[t] && report.playing) head.show(tracks[t], this.noteName, fresh);
      else head.quiet();
    });
  }

  markOrder(position) {
    const list = $('order');
    const before = list.querySelector('.now');
    before?.classList.remove('now');
    before?.querySelector('button').removeAttribute('aria-current');
    const item = list.children[position];
    this.shown.order = position;
    if (!item) return;
    item.classList.add('now');
    item.querySelector('button').setAttribute('aria-current', 'true');
    // Keep the position in sight inside the list alone (the page stays put).
    const left = item.offsetLeft;
    if (left < list.scrollLeft || left + item.offsetWidth > list.scrollLeft + list.clientWidth) {
      list.scrollLeft = left - (list.clientWidth - item.offsetWidth) / 2;
    }
  }

  // What the page shows, for the tests: the position, pattern and row
  // marked, and the text of the row marked.
  marked() {
    const now = this.lines?.[LINES_AROUND].el;
    return {
      order: this.shown.order,
      pattern: this.shown.pattern,
      row: this.shown.row,
      rowText: now?.textContent ? now.querySelector('.dots').textContent.match(new RegExp(`.{${this.cellChars + 2}}`, 'g'))
        .map((cell) => cell.trim()).join('|') : null,
      orderMarked: [...$('order').children].findIndex((li) => li.classList.contains('now')),
    };
  }

  // --- The listener's gestures ---

  bindGestures() {
    const heads = $('heads');
    let pending = null;
    let pressed = null;
    let longPressed = false;
    const trackOf = (event) => event.target.closest('.head')?.dataset.track;
    heads.addEventListener('click', (event) => {
      const track = trackOf(event);
      if (track === undefined) return;
      if (longPressed) { longPressed = false; return; }
      clearTimeout(pending);
      pending = null;
      if (event.detail === 2) {
        this.hand.solo(Number(track));
      } else if (event.detail <= 1) {
        // A click of the keyboard (detail 0) mutes at once.
        if (event.detail === 0) this.hand.mute(Number(track));
        else pending = setTimeout(() => { pending = null; this.hand.mute(Number(track)); }, DOUBLE_CLICK_MS);
      }
    });
    heads.addEventListener('pointerdown', (event) => {
      const track = trackOf(event);
      if (track === undefined || event.pointerType === 'mouse') return;
      longPressed = false;
      pressed = { x: event.clientX, y: event.clientY,
        timer: setTimeout(() => { longPressed = true; pressed = null; this.hand.solo(Number(track)); }, LONG_PRESS_MS) };
    });
    const release = () => { if (pressed) clearTimeout(pressed.timer); pressed = null; };
    heads.addEventListener('pointerup', release);
    heads.addEventListener('pointercancel', release);
    heads.addEventListener('pointermove', (event) => {
      if (pressed && Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) > 10) release();
    });
    heads.addEventListener('contextmenu', (event) => { if (trackOf(event) !== undefined) event.preventDefault(); });
    $('order').addEventListener('click', (event) => {
      const position = event.target.closest('button')?.dataset.position;
      if (position !== undefined) this.hand.jump(Number(position));
    });
  }
}
