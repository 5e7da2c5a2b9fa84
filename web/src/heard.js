// SPDX-License-Identifier: MIT
// The worklet's reports of what it hands out, each shown when its frames
// are heard: a report carries the context time its frames begin at, and
// the page asks for the one heard at the player's heard time. A report of a
// move (a load, play, pause, seek or jump) is shown at once and drops those
// before it; after the page asks for a seek or jump, the reports still on
// their way from before it are dropped too, moves among them (hold: the
// reports carry the number of the last move the worklet made).

// Reports kept at most (about ten seconds of them), should the heard time
// stand still.
const MOST = 600;

export class HeardReports {
  constructor() {
    this.queue = [];
    this.shown = null;
    this.held = null;
  }

  clear() {
    this.queue = [];
    this.shown = null;
    this.held = null;
  }

  // Move `move` was asked for: reports are dropped until its own comes.
  hold(move) {
    this.queue = [];
    this.held = move;
  }

  // The move was refused: the reports are good again.
  release() { this.held = null; }

  push(report) {
    if (this.held !== null && !(report.moved && report.move >= this.held)) return;
    if (report.moved) {
      this.queue = [];
      this.shown = report;
      this.held = null;
      return;
    }
    this.queue.push(report);
    if (this.queue.length > MOST) this.queue.shift();
  }

  // The report of the frames heard at context time `time`: the last one
  // that begins by then (the one shown before while none does).
  at(time) {
    let i = -1;
    while (i + 1 < this.queue.length && this.queue[i + 1].time <= time) ++i;
    if (i >= 0) {
      this.shown = this.queue[i];
      this.queue.splice(0, i + 1);
    }
    return this.shown;
  }
}
