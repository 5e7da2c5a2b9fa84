// SPDX-License-Identifier: MIT
// The picture of the sound: left and right as traces over a faint grid,
// and a level meter for each. Its colours are the style sheet's (the
// custom properties of #scope), read again whenever the canvas is redrawn
// at a new size or the colour scheme changes.

const SAMPLES = 512;

// The trace follows the loudness slowly, so quiet songs fill the picture
// too; the meters show the true level (-48 dB at the foot, 0 dB at the top).
const METER_FLOOR_DB = -48;

function colours(canvas) {
  const style = getComputedStyle(canvas);
  const get = (name) => style.getPropertyValue(name).trim();
  return {
    traces: [get('--scope-left'), get('--scope-right')],
    grid: get('--scope-grid'),
    meterBack: get('--scope-meter-back'),
    meterTop: get('--scope-meter-top'),
  };
}

export class Scope {
  constructor(canvas, analysers) {
    this.canvas = canvas;
    this.g = canvas.getContext('2d');
    this.analysers = analysers;
    this.samples = analysers.map((a) => new Float32Array(a.fftSize));
    this.levels = [0, 0];
    this.span = 0.25;
    this.colours = colours(canvas);
    matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => { this.colours = colours(canvas); });
  }

  start() {
    const frame = () => {
      this.draw();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  // Sizes the canvas to its box in device pixels; returns the layout.
  fit() {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.round(this.canvas.clientWidth * dpr);
    const h = Math.round(this.canvas.clientHeight * dpr);
    if (this.canvas.width !== w || this.canvas.height !== h) {
      this.canvas.width = w;
      this.canvas.height = h;
      this.colours = colours(this.canvas);
    }
    const meterW = Math.round(14 * dpr);
    const gap = Math.round(8 * dpr);
    return { dpr, w, h, meterW, gap, scopeW: w - 2 * meterW - 3 * gap };
  }

  draw() {
    const box = this.fit();
    this.g.clearRect(0, 0, box.w, box.h);
    this.drawGrid(box);
    let loudest = 0;
    for (let c = 0; c < 2; ++c) {
      this.analysers[c].getFloatTimeDomainData(this.samples[c]);
      const peak = this.drawTrace(box, c);
      loudest = Math.max(loudest, peak);
      this.levels[c] = Math.max(peak, this.levels[c] * 0.92);
      this.drawMeter(box, c);
    }
    this.span = Math.max(0.02, loudest > this.span ? loudest : this.span * 0.995 + loudest * 0.005);
  }

  drawGrid({ h, gap, scopeW }) {
    const g = this.g;
    g.strokeStyle = this.colours.grid;
    g.lineWidth = 1;
    g.beginPath();
    for (let i = 1; i < 8; ++i) {
      const x = gap + (scopeW * i) / 8;
      g.moveTo(x, 0);
      g.lineTo(x, h);
    }
    g.moveTo(gap, h / 2);
    g.lineTo(gap + scopeW, h / 2);
    g.stroke();
  }

  // Draws channel c from a rising zero crossing (so the trace stands still);
  // returns its peak.
  drawTrace({ dpr, h, gap, scopeW }, c) {
    const g = this.g;
    const s = this.samples[c];
    let start = 0;
    for (let i = 1; i < SAMPLES; ++i) {
      if (s[i - 1] < 0 && s[i] >= 0) { start = i; break; }
    }
    let peak = 0;
    g.beginPath();
    for (let i = 0; i < SAMPLES; ++i) {
      const v = s[start + i];
      peak = Math.max(peak, Math.abs(v));
      const x = gap + (scopeW * i) / (SAMPLES - 1);
      const y = h / 2 - (v / this.span) * h * 0.42;
      if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
    }
    const colour = this.colours.traces[c];
    g.strokeStyle = colour;
    g.lineWidth = 2 * dpr;
    g.shadowColor = colour;
    g.shadowBlur = 8 * dpr;
    g.globalAlpha = 0.9;
    g.stroke();
    g.shadowBlur = 0;
    g.globalAlpha = 1;
    return peak;
  }

  drawMeter({ w, h, meterW, gap }, c) {
    const g = this.g;
    const x = w - (2 - c) * (meterW + gap);
    const db = 20 * Math.log10(Math.max(this.levels[c], 1e-6));
    const height = Math.min(1, Math.max(0, (db - METER_FLOOR_DB) / -METER_FLOOR_DB)) * (h - 2 * gap);
    g.fillStyle = this.colours.meterBack;
    g.fillRect(x, gap, meterW, h - 2 * gap);
    const gradient = g.createLinearGradient(0, h - gap, 0, gap);
    gradient.addColorStop(0, this.colours.traces[c]);
    gradient.addColorStop(1, this.colours.meterTop);
    g.fillStyle = gradient;
    g.fillRect(x, h - gap - height, meterW, height);
  }
}
