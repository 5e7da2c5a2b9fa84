// SPDX-License-Identifier: MIT
// The transport: what plays and how (play and pause, next and previous,
// seek, volume and mute, the repeat count, jumps in the order list), from
// the buttons, the sliders, the keys and the worklet's messages alike; and
// what is heard, shown on the deck and in the pattern view as it is heard.

import { barLength, showLength, showPlaying, showPosition, showSong, showTime } from './deck.js';
import { HeardReports } from './heard.js';
import { currentEntry, state } from './state.js';
import { $, formatTime, setStatus } from './ui.js';

const VOLUME_STEP = 0.05;

export class Controls {
  // listener: the listener's controls (listener.js); view: the pattern
  // view (patterns.js).
  constructor(player, playlist, { listener, view }) {
    this.player = player;
    this.playlist = playlist;
    this.listener = listener;
    this.view = view;
    this.heard = new HeardReports();
    this.shownReport = null;
  }

  repeats() { return Number($('repeat').value); }

  playIndex(index) {
    const entry = state.entries[index];
    if (!entry || entry.error) return;
    state.current = index;
    state.selected = index;
    state.timeMs = 0;
    state.lengthMs = entry.lengthMs;
    state.playing = true;
    this.heard.clear();
    this.player.load(entry.id, entry.bytes, { repeats: this.repeats(), controls: this.listener.startSong(entry) });
    showSong(entry);
    this.view.setSong(entry);
    this.playlist.render();
    this.playlist.showCurrent();
    setStatus('');
  }

  // Plays the entry clicked in the list (a bad one is only selected).
  choose(index) {
    if (state.entries[index]?.error) this.playlist.render();
    else this.playIndex(index);
  }

  // Returns whether there was a next song to play.
  next() {
    const i = this.playlist.playable(state.current + 1, 1);
    if (i >= 0) this.playIndex(i);
    return i >= 0;
  }

  // Past the first seconds, back to the song's start; else the one before.
  previous() {
    const before = this.playlist.playable(state.current - 1, -1);
    if (state.timeMs > 3000 || before < 0) {
      if (state.current >= 0) this.seekTo(0);
    } else {
      this.playIndex(before);
    }
  }

  stop() {
    state.playing = false;
    state.current = -1;
    this.player.unload();
    this.heard.clear();
    showSong(null);
    this.view.setSong(null);
    this.playlist.render();
  }

  togglePlay() {
    if (state.current < 0) {
      const i = this.playlist.playable(Math.max(0, state.selected), 1);
      if (i >= 0) this.playIndex(i);
      return;
    }
    state.playing = !state.playing;
    if (state.playing) this.player.play(); else this.player.pause();
    showPlaying();
    this.playlist.render();
  }

  seekTo(ms) {
    if (state.current < 0) return;
    const length = state.lengthMs > 0 ? state.lengthMs : Infinity;
    state.timeMs = Math.min(Math.max(0, ms), length);
    this.heard.hold(this.player.seek(state.timeMs));
    showTime();
  }

  seekBy(ms) { this.seekTo(state.timeMs + ms); }

  // To where the song first reaches an order position (refused by the
  // worklet where it never does).
  jump(position) {
    if (state.current < 0) return;
    this.player.wake();
    this.heard.hold(this.player.jump(position));
  }

  // The previous or next position of the order list from the one heard
  // (the next one on in that direction that the song reaches).
  jumpBy(step) {
    const from = this.shownReport?.order;
    if (from === undefined) return;
    for (let p = from + step; p >= 0 && p < this.view.reached.length; p += step) {
      if (this.view.reached[p]) {
        this.jump(p);
        return;
      }
    }
  }

  // A volume change also ends a mute.
  setVolume(volume) {
    this.player.setVolume(volume);
    $('volume').value = Math.round(this.player.volume * 100);
    if (state.muted) this.toggleMute();
  }

  stepVolume(steps) { this.setVolume(this.player.volume + steps * VOLUME_STEP); }

  toggleMute() {
    state.muted = !state.muted;
    this.player.setMuted(state.muted);
    $('mute').setAttribute('aria-pressed', String(state.muted));
    $('mute').classList.toggle('on', state.muted);
  }

  cycleRepeat() {
    const select = $('repeat');
    select.selectedIndex = (select.selectedIndex + 1) % select.options.length;
    select.dispatchEvent(new Event('change'));
    setStatus(`Repeat: ${select.options[select.selectedIndex].text}`);
  }

  // The buttons, the sliders and the repeat count.
  bindControls() {
    $('play').addEventListener('click', () => this.togglePlay());
    $('next').addEventListener('click', () => this.next());
    $('prev').addEventListener('click', () => this.previous());
    $('mute').addEventListener('click', () => this.toggleMute());
    $('volume').addEventListener('input', (e) => this.setVolume(e.target.value / 100));
    $('repeat').addEventListener('change', () => {
      if (state.current >= 0) this.player.setRepeats(this.repeats());
    });
    const seek = $('seek');
    const target = () => (seek.value / 1000) * barLength();
    seek.addEventListener('pointerdown', () => { state.dragging = true; });
    seek.addEventListener('input', () => {
      $('time').textContent = formatTime(target());
      if (!state.dragging) this.seekTo(target()); // keyboard on the bar
    });
    seek.addEventListener('change', () => { state.dragging = false; this.seekTo(target()); });
  }

  // The worklet's messages about the song on the deck.
  bindPlayer() {
    const forCurrent = (handle) => ({ detail }) => {
      if (detail.id === currentEntry()?.id) handle(detail);
    };
    this.player.addEventListener('position', forCurrent((detail) => this.heard.push(detail)));
    this.player.addEventListener('refused', forCurrent((detail) => {
      this.heard.release();
      setStatus(`Position ${detail.position}: ${detail.reason}`, 'bad');
    }));
    // A song's length comes when it is loaded and again when the repeat
    // count changes it.
    const length = forCurrent((detail) => { state.lengthMs = detail.lengthMs; showLength(); });
    this.player.addEventListener('loaded', length);
    this.player.addEventListener('length', length);
    this.player.addEventListener('ended', forCurrent(() => this.ended()));
    this.player.addEventListener('error', ({ detail }) => setStatus(detail.reason, 'bad'));
  }

  // What is heard, on every animation frame: the worklet's report of the
  // frames being heard on the deck and in the pattern view.
  follow() {
    const frame = () => {
      const entry = currentEntry();
      let report = entry ? this.heard.at(this.player.heardTime()) : null;
      if (report?.id !== entry?.id) report = null;
      if (report && report !== this.shownReport) {
        state.timeMs = report.timeMs;
        showTime();
        showPosition(report);
      }
      this.shownReport = report;
      this.view.show(report);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  // The song has played out: the next one, or the deck stands at the end.
  ended() {
    if (this.next()) return;
    state.playing = false;
    state.timeMs = state.lengthMs;
    showTime();
    showPlaying();
    this.playlist.render();
  }
}
