// SPDX-License-Identifier: MIT
// Render speed of the WebAssembly build in Chromium against the native
// build, on the bench's 4, 8 and 32-track songs (every voice busy, effects
// on): both render whole songs in float calls at 48000 Hz for a few seconds
// and count frames per second, in 128-frame calls (the worklet's block) and
// in large calls (the WAV download's).
//
//   node web/bench/bench.mjs BUILD_WEB NATIVE_RENDER SONGS_DIR [SECONDS]
//
// Prints one line per song and call size, and the ratio native / browser
// (1.0: as fast).

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { launchChromium, startServer } from '../test/harness.mjs';

const [buildWeb, nativeRender, songsDir, secondsArg] = process.argv.slice(2).map((a, i) => (i < 3 ? path.resolve(a) : a));
const seconds = Number(secondsArg || 3);
const rate = 48000;
const calls = [128, 65536];
const songs = [4, 8, 32].map((tracks) => ({ tracks, file: `bench-${tracks}.dtm` }));

// The songs are served from build-web/, so they must sit below it.
const songsUrl = path.relative(buildWeb, songsDir);

// In the page: frames per second of each song at each call size.
async function browserSpeeds(page) {
  return page.evaluate(async (songs, calls, songsUrl, rate, seconds) => {
    const { loadOmbrel } = await import('./ombrel/lib/index.js');
    const ombrel = await loadOmbrel();
    const out = [];
    for (const { tracks, file } of songs) {
      const bytes = new Uint8Array(await (await fetch(`${songsUrl}/${file}`)).arrayBuffer());
      for (const call of calls) {
        const song = ombrel.open(bytes, { rate });
        // A first pass warms the engine up (and works out the song's length).
        for (let i = 0; i < 2000 && song.renderF32(128).length > 0; ++i);
        song.seek(0);
        let frames = 0;
        const start = performance.now();
        let elapsed = 0;
        do {
          for (;;) {
            const got = song.renderF32(call).length >> 1;
            if (got === 0) break;
            frames += got;
          }
          song.seek(0);
          elapsed = (performance.now() - start) / 1000;
        } while (elapsed < seconds);
        song.close();
        out.push({ tracks, call, framesPerSecond: frames / elapsed });
      }
    }
    return out;
  }, songs, calls, songsUrl, rate, seconds);
}

const server = await startServer(buildWeb);
const chromium = await launchChromium();
let results = [];
try {
  const page = await chromium.browser.newPage();
  await page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
  await page.evaluate(() => window.ombrelPage.ready);
  results = await browserSpeeds(page);
} finally {
  await chromium.close();
  server.stop();
}

console.log(`render speed at ${rate} Hz, float calls, ${seconds} s a song and call size`);
console.log('tracks   frames/call   chromium frames/s   native frames/s   native/chromium   x real time (chromium)');
for (const { tracks, call, framesPerSecond } of results) {
  const native = Number(execFileSync(nativeRender, ['--bench', path.join(songsDir, `bench-${tracks}.dtm`), String(rate),
    String(seconds), String(call)], { encoding: 'utf8' }).trim());
  console.log(`${String(tracks).padStart(6)}   ${String(call).padStart(11)}   ${framesPerSecond.toFixed(0).padStart(17)}` +
    `   ${native.toFixed(0).padStart(15)}   ${(native / framesPerSecond).toFixed(2).padStart(15)}` +
    `   ${(framesPerSecond / rate).toFixed(0).padStart(10)}`);
}
