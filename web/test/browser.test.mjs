// SPDX-License-Identifier: MIT
// The page in Chromium: files picked into the playlist (the demo modules, a
// truncated one and a real song), the loader's reason for the bad one, play,
// keys and skipping; the worklet's samples in an OfflineAudioContext against
// `ombrel render` at 44100 Hz and against the native library at 48000 Hz,
// from the start and after a seek, byte for byte; the WAV download against
// `ombrel render`; no request after the page has loaded; the pattern view
// after seeks and while playing, and the listener's controls (mute, solo,
// separation, jumps, by gesture and key) against the native library byte
// for byte, remembered over a reload; screenshots.
//
//   node web/test/browser.test.mjs BUILD_WEB OMBREL NATIVE_RENDER SONGS_DIR SHOTS_DIR

import { execFileSync, spawnSync } from 'node:child_process';
import {
  copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, startServer } from './harness.mjs';

const [buildWeb, ombrelTool, nativeRender, songsDir, shotsDir] = process.argv.slice(2).map((p) => path.resolve(p));
const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const work = mkdtempSync(path.join(tmpdir(), 'ombrel-web-test-'));
mkdirSync(shotsDir, { recursive: true });

let passed = 0;
let failed = 0;
function check(ok, what) {
  if (ok) {
    ++passed;
    console.log(`ok   ${what}`);
  } else {
    ++failed;
    console.log(`FAIL ${what}`);
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, test, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await test()) return true;
    await sleep(50);
  }
  console.log(`     (timed out waiting for ${what})`);
  return false;
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

const demo = path.join(repo, 'examples/demo.dtm');
const packed = path.join(repo, 'examples/demo-packed.dtm');
const truncated = path.join(songsDir, 'truncated.dtm');
const real = path.join(songsDir, 'real.dtm');
const haveReal = existsSync(real);
if (!haveReal) console.log('skipped: the real song (../shared/corpus/mod is absent); the demo stands in');
const song = haveReal ? real : demo;
const songName = path.basename(song);

// The loader's reason for the truncated file, as the native tool says it.
const info = spawnSync(ombrelTool, ['info', truncated], { encoding: 'utf8' });
const nativeReason = info.stderr.trim().split(`${truncated}: `).pop();

// The details whose text does not fit its tile.
const cutDetails = (page) => page.$$eval('#facts dd', (dds) => dds.filter((dd) => dd.scrollWidth > dd.clientWidth)
  .map((dd) => dd.textContent));

// The keys of `ombrel help play`: key (as KeyboardEvent.key names it) to
// what it does. A line names its keys before the text, and may name more
// in it: "up, down  volume up / down (also + or =, and -)".
function toolKeys() {
  const help = execFileSync(ombrelTool, ['help', 'play'], { encoding: 'utf8' });
  const block = (help.split(/\nKeys:\n/)[1] || '').split(/\n\s*\n/)[0];
  const names = { space: ' ', left: 'ArrowLeft', right: 'ArrowRight', up: 'ArrowUp', down: 'ArrowDown', esc: 'Escape' };
  const split = (list) => list.split(/,|\bor\b|\band\b/).map((k) => k.trim().toLowerCase()).filter(Boolean);
  const keys = new Map();
  for (const line of block.split('\n')) {
    const m = line.match(/^\s+(\S.*?)\s{2,}(\S.*)$/);
    if (!m) continue;
    const also = m[2].match(/\(also ([^)]*)\)/);
    for (const name of [...split(m[1]), ...(also ? split(also[1]) : [])]) keys.set(names[name] ?? name, m[2].trim());
  }
  return keys;
}

// The keys both have, and where their descriptions differ. Esc differs by
// design: the tool quits, the page closes its key list.
function keyListDisagreements(pageRows, tool) {
  const list = [];
  let shared = 0;
  for (const [key, does] of tool) {
    const row = pageRows.find((r) => !r.shift && !r.list && r.keys.includes(key));
    if (!row || key === 'Escape') continue;
    ++shared;
    if (row.does !== does) list.push(`${JSON.stringify(key)}: page "${row.does}", tool "${does}"`);
  }
  return { shared, list };
}

// --- the pattern view and the listener's hand ---------------------------------------------

// The native library's answer for `song` at `rate`: the position and row
// `seekMs` into it ([order, pattern, row]), and the text of each row.
function nativeRowAt(song, rate, seekMs) {
  const line = execFileSync(nativeRender, ['--tracks', song, String(rate), '1', '1', `0:seek:${seekMs}`],
    { encoding: 'utf8' }).trim().split('\n')[0];
  return JSON.parse(line).slice(0, 3);
}
const writtenOf = (song) => JSON.parse(execFileSync(nativeRender, ['--written', song], { encoding: 'utf8' }));

// The frames the worklet writes from `seekMs` on while `actions` run, as
// 16-bit bytes, and what it told the library meanwhile; against the native
// library given the same controls at the same frames.
async function captureAgainstNative(page, song, { frames, seekMs }, actions) {
  const rate = await page.evaluate(() => window.ombrelPage.player.rate);
  const capture = page.evaluate(async (frames, seekMs) => {
    const { pcm, events } = await window.ombrelPage.player.capture(frames, seekMs);
    const out = new Int16Array(pcm.length);
    let exact = true;
    for (let i = 0; i < pcm.length; ++i) {
      out[i] = pcm[i] * 32768;
      exact = exact && Number.isInteger(pcm[i] * 32768);
    }
    const bytes = new Uint8Array(out.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { exact, events, data: btoa(text) };
  }, frames, seekMs);
  await sleep(150);
  await actions();
  const got = await capture;
  const ref = path.join(work, `capture-${Date.now()}.raw`);
  execFileSync(nativeRender, [song, String(rate), String(seekMs), String(frames), ref,
    ...got.events.map((e) => `${e.frame}:${e.what}:${e.value}`)]);
  const diff = firstDifference(Buffer.from(got.data, 'base64'), readFileSync(ref));
  return { exact: got.exact, diff, events: got.events, told: got.events.map((e) => `${e.what} ${e.value}`) };
}

async function patternViewAndHand(page) {
  const bench32 = path.join(songsDir, 'bench-32.dtm');
  const jumps = path.join(songsDir, 'jumps.dtm');
  await (await page.$('#pick-files')).uploadFile(bench32, jumps);
  await until('two more entries', () => page.evaluate(() => window.ombrelPage.state.entries.length === 9));
  const rate = await page.evaluate(() => window.ombrelPage.player.rate);
  const marked = () => page.evaluate(() => window.ombrelPage.marked());
  const playEntry = async (index) => {
    await page.evaluate((i) => document.querySelectorAll('#playlist li')[i].click(), index);
    await until(`entry ${index}`, () => page.evaluate((i) => window.ombrelPage.state.current === i, index));
    await page.evaluate(() => document.activeElement?.blur());
  };

  // After a seek (paused, and playing on) the view marks the position and
  // row the native library plays there, and that row's cells.
  for (const [index, song, name] of [[0, demo, 'the demo'], [7, bench32, 'the 32-track song']]) {
    await playEntry(index);
    const written = writtenOf(song);
    const lengthMs = await page.evaluate(() => window.ombrelPage.state.lengthMs);
    for (const fraction of [0.13, 0.58, 0.91]) {
      const seekMs = Math.round(lengthMs * fraction) + 0.5;
      await page.keyboard.press(' ');
      await until('paused', () => page.evaluate(() => !window.ombrelPage.state.playing));
      await page.evaluate((ms) => window.ombrelPage.player.seek(ms), seekMs);
      const [order, pattern, row] = nativeRowAt(song, rate, seekMs);
      const text = written.patterns[pattern][row].text;
      const shows = (m) => m.order === order && m.orderMarked === order && m.pattern === pattern && m.row === row &&
        m.rowText === text;
      const ok = await until('the seek shown', async () => shows(await marked()), 3000);
      check(ok, `${name}, seek to ${seekMs} ms: position ${order}, pattern ${pattern}, row ${row} marked with its cells` +
        `${ok ? '' : ` (shown: ${JSON.stringify(await marked())})`}`);
      await page.keyboard.press(' ');
    }
  }

  // Playing, what is shown is what is heard: the report shown is that of
  // frames that began sounding shortly before the heard time, never of
  // frames still on their way to the speakers (the output's latency).
  // (A report of a move, such as the play just pressed, is shown at once.)
  await sleep(500);
  const samples = [];
  for (let i = 0; i < 20; ++i) {
    samples.push(await page.evaluate(() => window.ombrelPage.heard()));
    await sleep(50);
  }
  const inStep = samples.filter((s) => s.shown !== null && s.shown <= s.heard && s.heard - s.shown < 0.1);
  check(inStep.length === samples.length, `playing, the view shows the frames being heard (${inStep.length} of ` +
    `${samples.length} looks; output latency ${samples[0].latency} s` +
    `${inStep.length < samples.length ? `; heard - shown: ${samples.map((s) => s.heard - s.shown).join(', ')}` : ''})`);

  // No long task on the main thread while the 32-track song plays through
  // patterns, its meters moving. A busy machine can stall any page once
  // (a collection, another process): the page fails only when each of
  // three 3-second stretches has a long task, as a page that lays out too
  // much at a pattern's change does every time.
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => Math.round(e.duration))))
      .observe({ type: 'longtask' });
  });
  const stretches = [];
  for (let i = 0; i < 3; ++i) {
    await page.evaluate(() => { window.longTasks = []; });
    await sleep(3000);
    const longTasks = await page.evaluate(() => window.longTasks);
    stretches.push(longTasks.join(', ') || 'none');
    if (longTasks.length === 0) break;
  }
  const crossed = await marked();
  check(stretches[stretches.length - 1] === 'none', `3 s of the 32-track song, to position ${crossed.order}: no long ` +
    `task on the main thread (${stretches.join('; ')})`);
  const meters = await page.$$eval('#heads .meter i', (bars) => bars.filter((b) => b.style.transform !== 'scaleX(0)').length);
  check(meters > 0, `the tracks' meters move (${meters} bars up)`);
  await page.screenshot({ path: path.join(shotsDir, 'page-patterns-32.png'), fullPage: true });

  // Mute and solo by the meters and by the keys, while the demo plays: the
  // worklet's samples are the native library's with the same controls at
  // the same frames, byte for byte.
  await playEntry(0);
  const head = (t) => `#heads .head[data-track="${t}"]`;
  const tracks = await captureAgainstNative(page, demo, { frames: 3 * rate, seekMs: 2000 }, async () => {
    await page.click(head(1));
    await sleep(400);
    await page.keyboard.press('3');
    await sleep(150);
    await page.keyboard.press('s');
    await page.keyboard.press('5');
    await sleep(150);
    await page.click(head(6), { count: 2 });
    await sleep(400);
    await page.click(head(6), { count: 2 });
    await sleep(150);
    await page.keyboard.press('3');
  });
  const toldTracks = 'mute 1,mute 2,solo 4,unsolo 4,solo 6,unsolo 6,unmute 2';
  check(tracks.told.join(',') === toldTracks, `click mutes, 3 mutes, s 5 solos, a double click solos, again all ` +
    `heard (${tracks.told.join(', ')})`);
  check(tracks.exact && tracks.diff < 0, `mute and solo: the worklet's ${3 * rate} frames equal the native library's` +
    `${tracks.diff >= 0 ? ` (first difference at byte ${tracks.diff})` : ''}`);
  check(await page.$eval(head(1), (h) => h.querySelector('.mark').textContent === 'M' && h.classList.contains('unheard')),
    'the muted track marked M, greyed');

  // The separation (keys and control) and jumps (the order list and the
  // keys): the same.
  const hand = await captureAgainstNative(page, demo, { frames: 3 * rate, seekMs: 1000 }, async () => {
    await page.keyboard.press('<');
    await page.keyboard.press('<');
    await sleep(150);
    await page.$eval('#separation', (s) => { s.value = 150; s.dispatchEvent(new Event('input')); });
    await sleep(150);
    await page.click('#order li:nth-child(4) button');
    await sleep(300);
    await page.keyboard.press(']');
    await sleep(300);
    await page.keyboard.press('[');
    await sleep(150);
    await page.keyboard.press('>');
  });
  const toldHand = 'mute 1,separation 90,separation 80,separation 150,jump 3,jump 4,jump 3,separation 160';
  check(hand.told.join(',') === toldHand,
    `< and > step the separation, the control sets it, a click on the order list and [ ] jump (${hand.told.join(', ')})`);
  check(hand.exact && hand.diff < 0, `separation and jumps: the worklet's frames equal the native library's` +
    `${hand.diff >= 0 ? ` (first difference at byte ${hand.diff})` : ''}`);
  check(await page.$eval('#separation-value', (o) => o.textContent) === '160 %', 'the separation shown: 160 %');

  // A position the song never reaches is marked, and refused with the
  // library's reason; the song plays on.
  await playEntry(8);
  check(await page.$eval('#order li:nth-child(2) button', (b) => b.classList.contains('never')),
    'a position the song never plays is marked');
  await page.click('#order li:nth-child(2) button');
  check(await until('the refusal', () => page.$eval('#status', (s) => s.textContent.startsWith('Position 1: '))),
    `a click on it is refused (${await page.$eval('#status', (s) => s.textContent)})`);

  // Remembered over a reload, in the page's own storage: the demo plays
  // again with track 2 muted and the separation at 160 %.
  await page.reload({ waitUntil: 'load' });
  await page.evaluate(() => window.ombrelPage.ready);
  await (await page.$('#pick-files')).uploadFile(demo);
  await until('the demo again', () => page.evaluate(() => window.ombrelPage.state.current === 0));
  const again = await captureAgainstNative(page, demo, { frames: rate, seekMs: 0 }, async () => {});
  check(again.told.join(',') === 'mute 1,separation 160' && again.exact && again.diff < 0,
    `after a reload the demo plays with its controls as left, byte for byte (${again.told.join(', ')}` +
    `${again.diff >= 0 ? `; first difference at byte ${again.diff}` : ''}${again.exact ? '' : '; not whole samples'})`);
  check(await until('the mark', () => page.$eval(head(1), (h) => h.querySelector('.mark').textContent === 'M')) &&
    await page.$eval('#separation-value', (o) => o.textContent) === '160 %', 'and shows them');
  await page.evaluate(() => localStorage.clear());
}

const server = await startServer(buildWeb);
const chromium = await launchChromium();
try {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));

  await page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
  await page.evaluate(() => window.ombrelPage.ready);
  const loadedRequests = requests.length;
  check(requests.every((u) => u.startsWith(`${server.origin}/`) || u.startsWith('data:')),
    `the page loads from its own origin alone (${loadedRequests} requests)`);

  // --- files into the playlist ------------------------------------------------
  const picker = await page.$('#pick-files');
  await picker.uploadFile(demo, packed, truncated, song);
  await until('four entries', () => page.evaluate(() => document.querySelectorAll('#playlist li').length === 4));
  const entries = await page.$$eval('#playlist li', (lis) => lis.map((li) => ({ bad: li.classList.contains('bad'), text: li.textContent })));
  check(entries.length === 4 && entries.filter((e) => e.bad).length === 1 && entries[2].bad,
    'four entries, the truncated one marked bad');
  check(nativeReason.length > 0 && entries[2]?.text.includes(nativeReason),
    `the bad file shows the loader's reason "${nativeReason}"`);
  check((await page.$eval('#status', (e) => e.textContent)).includes(nativeReason), 'the status line says it too');
  check(await until('the title', () => page.$eval('#title', (e) => e.textContent === 'Dusk over the Falcon')),
    'the first good file plays: its title on the deck');
  const instrumentCount = await page.$$eval('#instruments li', (l) => l.length);
  check(instrumentCount === 7, `its instruments listed (${instrumentCount})`);
  check(await until('the position', () => page.$eval('#pos-order', (e) => /^Position \d+\/7$/.test(e.textContent))),
    `the position out of the song's 7 (${await page.$eval('#pos-order', (e) => e.textContent)})`);
  check((await cutDetails(page)).length === 0, `no detail is cut (${await cutDetails(page)})`);

  // --- playing, keys, skipping ----------------------------------------------------
  check(await until('time to run', () => page.evaluate(() => window.ombrelPage.state.timeMs > 300)),
    'the worklet plays: the time runs');
  await page.keyboard.press('ArrowRight');
  check(await until('the seek', () => page.evaluate(() => window.ombrelPage.state.timeMs >= 5000)), 'Right seeks 5 s on');
  await page.keyboard.press(' ');
  // The time shown is the one heard: it stops where the song paused.
  await sleep(200);
  const pausedAt = await page.evaluate(() => window.ombrelPage.state.timeMs);
  await sleep(400);
  check(await page.evaluate((t) => !window.ombrelPage.state.playing && Math.abs(window.ombrelPage.state.timeMs - t) < 100, pausedAt),
    'Space pauses');
  await page.keyboard.press(' ');
  check(await until('play again', () => page.evaluate((t) => window.ombrelPage.state.timeMs > t + 200, pausedAt)), 'Space plays on');
  await page.keyboard.press('n');
  check(await until('next', () => page.evaluate(() => window.ombrelPage.state.current === 1)), 'N plays the next song');
  await page.keyboard.press('n');
  check(await until('skip the bad file', () => page.evaluate(() => window.ombrelPage.state.current === 3)),
    'N again skips the bad file');
  check(await until('the real song plays', () => page.evaluate(() => window.ombrelPage.state.timeMs > 200)),
    'the song after the bad file plays');
  await page.keyboard.press('p');
  await page.keyboard.press('ArrowDown');
  const volume = () => page.evaluate(() => window.ombrelPage.player.volume);
  check(Math.abs(await volume() - 0.75) < 1e-9, `Down lowers the volume (${await volume()})`);
  // The other volume keys, 5 % a press.
  const volumeSteps = [['-', 0.7], ['+', 0.75], ['=', 0.8], ['ArrowUp', 0.85]];
  const volumes = [];
  for (const [key] of volumeSteps) {
    await page.keyboard.press(key);
    volumes.push(await volume());
  }
  check(volumeSteps.every(([, v], i) => Math.abs(volumes[i] - v) < 1e-9),
    `-, +, = and Up step the volume by 5 % (${volumes.join(', ')})`);
  // M mutes the output and unmutes it again; the volume stays.
  const gain = () => page.evaluate(() => window.ombrelPage.player.gain.gain.value);
  await page.keyboard.press('m');
  check(await until('silence', async () => (await gain()) < 1e-3) &&
    await page.$eval('#mute', (b) => b.getAttribute('aria-pressed') === 'true'), 'M mutes the output');
  await page.keyboard.press('m');
  check(await until('the sound back', async () => Math.abs((await gain()) - 0.85) < 1e-3) && Math.abs(await volume() - 0.85) < 1e-9,
    'M again unmutes, at the same volume');
  // Seeks with and without Shift (from the start of the song on the deck).
  const time = () => page.evaluate(() => window.ombrelPage.state.timeMs);
  await page.evaluate(() => window.ombrelPage.player.seek(0));
  await until('the start', async () => (await time()) < 1000);
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.up('Shift');
  check(await until('30 s on', async () => (await time()) >= 30000), `Shift+Right seeks 30 s on (${await time()} ms)`);
  const at = await time();
  await page.keyboard.press('ArrowLeft');
  check(await until('5 s back', async () => Math.abs((await time()) - (at - 5000)) < 1000), `Left seeks 5 s back (${at} to ${await time()} ms)`);
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.up('Shift');
  check(await until('30 s back', async () => (await time()) < 1000), 'Shift+Left seeks 30 s back');
  // The key list: h and ? show and hide it, Esc closes it.
  const listOpen = () => page.$eval('#keys-dialog', (d) => d.open);
  const listSteps = [['h', true], ['?', false], ['?', true], ['Escape', false], ['h', true]];
  const states = [];
  for (const [key] of listSteps) {
    await page.keyboard.press(key);
    states.push(await listOpen());
  }
  check(listSteps.every(([, open], i) => states[i] === open), `h and ? show and hide the key list, Esc closes it (${states})`);
  await page.screenshot({ path: path.join(shotsDir, 'page-keys.png') });
  const pageKeys = await page.$$eval('#key-rows tr', (rows) => rows.map((tr) => ({
    keys: JSON.parse(tr.dataset.keys), shift: Boolean(tr.dataset.shift), list: Boolean(tr.dataset.list),
    does: tr.querySelector('td').textContent,
  })));
  const disagreements = keyListDisagreements(pageKeys, toolKeys());
  check(disagreements.shared >= 7 && disagreements.list.length === 0,
    `the key list agrees with ombrel help play on the ${disagreements.shared} keys both have${disagreements.list.length ? `: ${disagreements.list.join('; ')}` : ''}`);
  await page.keyboard.press('Escape');
  // The repeat count: R cycles off, once, 3 times, for ever, off.
  const lengths = () => page.evaluate(() => { const s = window.ombrelPage.state; return [s.lengthMs, s.entries[s.current].lengthMs]; });
  await page.keyboard.press('r');
  check(await until('the longer length', async () => { const [now, once] = await lengths(); return now > once * 1.1; }),
    'R: the song plays its loop once more, its length grows');
  for (let i = 0; i < 2; ++i) await page.keyboard.press('r');
  check(await until('for ever', async () => (await lengths())[0] === -1) &&
    (await page.$eval('#length', (e) => e.textContent)) === '∞', 'R: for ever, no end shown');
  await page.keyboard.press('r');
  check(await until('off again', async () => { const [now, once] = await lengths(); return now === once; }), 'R: off again');
  // The keyboard alone in the playlist: Up to the first entry, Enter plays it.
  await page.focus('#playlist');
  for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  check(await until('the first entry', () => page.evaluate(() => window.ombrelPage.state.current === 0)),
    'Up and Enter in the playlist play the first song');
  await page.evaluate(() => document.activeElement?.blur());
  await page.click('#demos');
  check(await until('the demo songs', () => page.evaluate(() => document.querySelectorAll('#playlist li').length === 7)),
    'the demo button adds the three demo songs');
  // A folder gives its modules by content, whatever their names: a packed
  // one named .ice, one in a sub-folder, not a text file named .dtm nor a
  // Pack-Ice header that cannot be true.
  const folder = path.join(work, 'folder');
  mkdirSync(path.join(folder, 'more'), { recursive: true });
  copyFileSync(packed, path.join(folder, 'song.ice'));
  copyFileSync(demo, path.join(folder, 'Demo copy.DTM'));
  copyFileSync(path.join(repo, 'examples/demo-classic.dtm'), path.join(folder, 'more', 'classic.dat'));
  writeFileSync(path.join(folder, 'notes.dtm'), 'not a module at all\n');
  writeFileSync(path.join(folder, 'readme.txt'), 'D.T');
  writeFileSync(path.join(folder, 'broken.ice'), Buffer.from('ICE!\0\0\0\0\0\0\0\0', 'latin1'));
  await (await page.$('#pick-folder')).uploadFile(folder);
  check(await until('the folder\'s modules', () => page.evaluate(() => window.ombrelPage.state.entries.length === 10)),
    'the folder picker adds three entries');
  const fromFolder = await page.evaluate(() => window.ombrelPage.state.entries.slice(7)
    .map((e) => ({ name: e.name, error: e.error, packed: e.info?.packed })));
  check(JSON.stringify(fromFolder.map((e) => e.name)) === JSON.stringify(['Demo copy.DTM', 'classic.dat', 'song.ice']) &&
    fromFolder.every((e) => !e.error) && fromFolder[2].packed,
    `the folder's modules by content, in path order (${fromFolder.map((e) => e.name).join(', ')}), the .ice one packed`);
  // Delete in the playlist takes them out again.
  await page.focus('#playlist');
  for (let i = 0; i < 10; ++i) await page.keyboard.press('ArrowDown');
  for (let i = 0; i < 3; ++i) await page.keyboard.press('Delete');
  check(await until('seven entries', () => page.evaluate(() => document.querySelectorAll('#playlist li').length === 7)),
    'Delete in the playlist removes the chosen entries');
  await page.evaluate(() => document.activeElement?.blur());

  // A song that ends goes on to the next: seek close to the end of entry 3.
  await page.evaluate(() => document.querySelectorAll('#playlist li')[3].click());
  await until('entry 3', () => page.evaluate(() => window.ombrelPage.state.current === 3));
  await page.evaluate(() => { const s = window.ombrelPage.state; s.timeMs = 0; });
  await page.evaluate(() => window.ombrelPage.player.seek(window.ombrelPage.state.lengthMs - 500));
  check(await until('the end', () => page.evaluate(() => window.ombrelPage.state.current === 4)),
    'at the end of a song the next one plays');

  // --- the WAV download ----------------------------------------------------------------
  const downloads = path.join(work, 'downloads');
  mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.evaluate(() => document.querySelectorAll('#playlist li')[3].click());
  await until('entry 3', () => page.evaluate(() => window.ombrelPage.state.current === 3));
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('d');
  const wavName = songName.replace(/\.dtm$/, '.wav');
  const wavPath = path.join(downloads, wavName);
  const done = await until('the download', () => {
    if (!existsSync(wavPath)) return false;
    return readdirSync(downloads).every((f) => !f.endsWith('.crdownload')) && statSync(wavPath).size > 44;
  }, 60000);
  const reference = path.join(work, 'reference.wav');
  execFileSync(ombrelTool, ['render', song, '-o', reference]);
  check(done && firstDifference(readFileSync(wavPath), readFileSync(reference)) < 0,
    `the downloaded ${wavName} equals ombrel render's file byte for byte`);

  check(requests.length === loadedRequests,
    `no request after the page has loaded (${requests.slice(loadedRequests).join(', ') || 'none'})`);

  // --- the worklet's samples against the native build -----------------------------------------
  // Interleaved 16-bit bytes of an offline render of playlist entry 3.
  const offline = (rate, startMs, frames) => page.evaluate(async (rate, startMs, frames) => {
    const [left, right] = await window.ombrelPage.renderOffline(3, { rate, startMs, frames });
    const out = new Int16Array(2 * frames);
    let exact = true;
    for (let i = 0; i < frames; ++i) {
      const l = left[i] * 32768;
      const r = right[i] * 32768;
      exact = exact && Number.isInteger(l) && Number.isInteger(r);
      out[2 * i] = l;
      out[2 * i + 1] = r;
    }
    const bytes = new Uint8Array(out.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { exact, data: btoa(text) };
  }, rate, startMs, frames);

  const seconds = 10;
  for (const [rate, startMs] of [[44100, 0], [44100, 7321], [48000, 0], [48000, 7321]]) {
    const frames = rate * seconds;
    let expected;
    if (rate === 44100) {
      const ref = path.join(work, `ref-${startMs}.wav`);
      execFileSync(ombrelTool, ['render', song, '-o', ref, ...(startMs ? ['--start', `${startMs}ms`] : [])]);
      expected = readFileSync(ref).subarray(44, 44 + 4 * frames);
    } else {
      const ref = path.join(work, `ref-${rate}-${startMs}.raw`);
      execFileSync(nativeRender, [song, String(rate), String(startMs), String(frames), ref]);
      expected = readFileSync(ref);
    }
    const got = await offline(rate, startMs, frames);
    const bytes = Buffer.from(got.data, 'base64');
    const diff = firstDifference(bytes, expected);
    const against = rate === 44100 ? 'ombrel render' : 'the native library';
    check(got.exact && diff < 0,
      `worklet at ${rate} Hz from ${startMs} ms equals ${against} (${frames} frames${diff >= 0 ? `, first difference at byte ${diff}` : ''})`);
  }

  // --- screenshots ------------------------------------------------------------------------
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press(' ');
  await sleep(300);
  await page.keyboard.press(' ');
  await sleep(700);
  await page.screenshot({ path: path.join(shotsDir, 'page-desktop.png') });
  await page.screenshot({ path: path.join(shotsDir, 'page-desktop-full.png'), fullPage: true });
  await patternViewAndHand(page);
  // A phone: a page of its own (the viewport change reloads it).
  const phone = await chromium.browser.newPage();
  phone.on('pageerror', (e) => problems.push(`phone page error: ${e.message}`));
  await phone.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  await phone.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
  await phone.evaluate(() => window.ombrelPage.ready);
  await (await phone.$('#pick-files')).uploadFile(song, demo, truncated);
  await until('the phone playlist', () => phone.evaluate(() => window.ombrelPage.state.timeMs > 1500));
  await phone.evaluate(() => document.querySelectorAll('#playlist li')[1].click());
  await until('the demo on the phone', () => phone.evaluate(() => window.ombrelPage.state.current === 1));
  check((await cutDetails(phone)).length === 0, `on a phone: no detail is cut (${await cutDetails(phone)})`);
  await phone.screenshot({ path: path.join(shotsDir, 'page-phone.png') });
  await phone.screenshot({ path: path.join(shotsDir, 'page-phone-full.png'), fullPage: true });
  const overflow = await phone.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
  check(!overflow, 'on a phone: no sideways scrolling');
  // The tracks scroll sideways in the pattern view; a long press on a
  // track's meter solos it.
  const sideways = await phone.$eval('#pattern', (p) => {
    const before = p.scrollWidth > p.clientWidth;
    p.scrollLeft = p.scrollWidth;
    return before && p.scrollLeft > 0;
  });
  check(sideways, 'on a phone: the pattern view scrolls sideways');
  await phone.$eval('#patterns', (p) => p.scrollIntoView());
  await sleep(300);
  await phone.screenshot({ path: path.join(shotsDir, 'page-phone-patterns.png') });
  const lastHead = await phone.$('#heads .head[data-track="7"]');
  await lastHead.scrollIntoView();
  const box = await lastHead.boundingBox();
  await phone.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
  await sleep(700);
  await phone.touchscreen.touchEnd();
  check(await until('the solo', () => phone.evaluate(() => JSON.stringify(window.ombrelPage.listener.soloed) === '[7]')),
    'on a phone: a long press on a track solos it');
  await phone.close();

  check(problems.length === 0, `no errors on the page${problems.length ? `: ${problems.join('; ')}` : ''}`);
} finally {
  await chromium.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
