// SPDX-License-Identifier: MIT
// Small helpers every part of the page uses: elements by id, new elements,
// times as the page shows them, the status line.

export const $ = (id) => document.getElementById(id);

// A new element with a class and a text (both optional).
export function element(tag, className = '', text = '') {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== '') el.textContent = text;
  return el;
}

// m:ss or h:mm:ss; '∞' for a song without an end (a negative length).
export function formatTime(ms) {
  if (!(ms >= 0)) return '∞';
  const s = Math.floor(ms / 1000);
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  const two = (n) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m % 60)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

// The line under the controls: '' (plain), 'bad' or 'good'.
export function setStatus(text, kind = '') {
  const el = $('status');
  el.textContent = text;
  el.className = `status ${kind}`;
}
