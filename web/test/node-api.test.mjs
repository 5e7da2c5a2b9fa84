// SPDX-License-Identifier: MIT
// The JavaScript wrapper over the WebAssembly build, under Node: opens and
// refusals, details, and frames equal to the native library's at the same
// rate, from the start and after seeks, byte for byte; the song as written,
// why it ends and when it reaches each position, the tracks' life after
// every 128-frame render, and renders with the listener's controls changed
// between calls (mute, solo, separation, gain, jumps), all against the
// native library; the settings by key and every refusal of the new calls.
//
//   node web/test/node-api.test.mjs BUILD_WEB_DIR NATIVE_RENDER SONGS_DIR
//
// SONGS_DIR holds make_songs' output (real.dtm only with the corpus).

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [buildWeb, nativeRender, songsDir] = process.argv.slice(2);
const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

// The package's Node entry, which reads ombrel.wasm from beside itself.
const api = await import(pathToFileURL(path.resolve(buildWeb, 'ombrel/lib/node.js')).href);
const ombrel = await api.loadOmbrel();

let passed = 0;
let failed = 0;
function check(ok, what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    console.log(`FAIL ${what}`);
  }
}

const demo = readFileSync(path.join(repo, 'examples/demo.dtm'));
const packed = readFileSync(path.join(repo, 'examples/demo-packed.dtm'));
const classic = readFileSync(path.join(repo, 'examples/demo-classic.dtm'));
const truncated = readFileSync(path.join(songsDir, 'truncated.dtm'));

check(ombrel.version() === '1.2.0', `version ${ombrel.version()}`);

// Opens the library refuses: the status and a reason.
const refusals = [
  ['empty', new Uint8Array(0), {}, api.Status.ERROR_FORMAT],
  ['text', new TextEncoder().encode('this is not a module at all, just text'), {}, api.Status.ERROR_FORMAT],
  ['truncated', truncated, {}, api.Status.ERROR_FORMAT],
  ['truncated packed', packed.subarray(0, packed.length - 40), {}, api.Status.ERROR_FORMAT],
  ['rate below the range', demo, { rate: 7999 }, api.Status.ERROR_ARGUMENT],
  ['rate above the range', demo, { rate: 192001 }, api.Status.ERROR_ARGUMENT],
  ['repeats below -1', demo, { repeats: -2 }, api.Status.ERROR_ARGUMENT],
];
for (const [what, bytes, settings, status] of refusals) {
  try {
    ombrel.open(bytes, settings).close();
    check(false, `open ${what}: opened`);
  } catch (e) {
    check(e instanceof api.OmbrelError && e.status === status && e.message.length > 0,
      `open ${what}: status ${e.status} (${e.message})`);
  }
}

// The three demo images: the same song, told apart by packing and cells.
const demos = [
  ['demo', demo, { packed: false, cellFormat: '2.04' }],
  ['packed', packed, { packed: true, cellFormat: '2.04' }],
  ['classic', classic, { packed: false, cellFormat: 'classic' }],
];
for (const [what, bytes, expected] of demos) {
  const song = ombrel.open(bytes);
  check(song.info.packed === expected.packed && song.info.cellFormat === expected.cellFormat,
    `${what}: packed ${song.info.packed}, cells ${song.info.cellFormat}`);
  check(song.info.title.length > 0 && song.info.tracks > 0 && song.info.patterns > 0, `${what}: details`);
  const instruments = song.instruments();
  check(instruments.length === song.info.instruments && instruments.every((i) => typeof i.name === 'string'),
    `${what}: instruments`);
  check(song.rate === 44100 && song.lengthMs() > 0, `${what}: rate and length`);
  song.close();
}

// Frames against the native library: songs x rates x starts, rendered in the
// worklet's 128-frame blocks, as 16-bit values and as floats.
const work = mkdtempSync(path.join(tmpdir(), 'ombrel-node-'));
const songs = [['demo', path.join(repo, 'examples/demo.dtm')], ['packed', path.join(repo, 'examples/demo-packed.dtm')]];
const real = path.join(songsDir, 'real.dtm');
const haveReal = existsSync(real);
if (haveReal) songs.push(['real song', real]);
else console.log('skipped: no corpus song (../shared/corpus/mod is absent)');
const frames = 128 * 4000; // a whole number of blocks, about 12 s at 44100 Hz
for (const [what, file] of songs) {
  for (const rate of [44100, 48000, 22050]) {
    for (const startMs of [0, 7321.5]) {
      const raw = path.join(work, 'native.raw');
      execFileSync(nativeRender, [file, String(rate), String(startMs), String(frames), raw]);
      const expected = new Int16Array(readFileSync(raw).buffer.slice(0));
      const song = ombrel.open(readFileSync(file), { rate });
      if (startMs > 0) song.seek(startMs);
      const s16 = new Int16Array(expected.length);
      let at = 0;
      let floatsMatch = true;
      for (let block = 0; at < s16.length; ++block) {
        // Every other block as floats, checked against the 16-bit value.
        if (block % 2 === 0) {
          const got = song.renderS16(128);
          if (got.length === 0) break;
          s16.set(got.subarray(0, s16.length - at), at);
          at += got.length;
        } else {
          const got = song.renderF32(128);
          if (got.length === 0) break;
          for (let i = 0; i < got.length && at < s16.length; ++i, ++at) {
            const v = Math.round(got[i] * 32768);
            floatsMatch = floatsMatch && v * (1 / 32768) === got[i];
            s16[at] = v;
          }
        }
      }
      const label = `${what} at ${rate} Hz from ${startMs} ms`;
      check(at === expected.length, `${label}: ${at / 2} frames, native ${expected.length / 2}`);
      let firstDiff = -1;
      for (let i = 0; i < expected.length; ++i) {
        if (s16[i] !== expected[i]) { firstDiff = i; break; }
      }
      check(firstDiff < 0 && floatsMatch, `${label}: first difference at value ${firstDiff}`);
      const position = song.position();
      check(position.frames === at / 2 && Math.abs(position.timeMs - (startMs + (1000 * at) / 2 / rate)) < 1e-6,
        `${label}: position ${position.frames} frames, ${position.timeMs} ms`);
      song.close();
    }
  }
}

// The probe: what a file holds by its first bytes.
{
  const probes = [
    ['the demo', demo, api.Content.MODULE],
    ['its first 12 bytes', demo.subarray(0, 12), api.Content.MODULE],
    ['the packed demo', packed, api.Content.PACKED],
    ['the classic demo', classic, api.Content.MODULE],
    ['text', new TextEncoder().encode('not a module, plain text'), api.Content.NONE],
    ['"D.T." and a first chunk length of 0', new Uint8Array([68, 46, 84, 46, 0, 0, 0, 0, 0, 0, 0, 0]), api.Content.NONE],
    ['a Pack-Ice header that cannot be true', new Uint8Array([73, 67, 69, 33, 0, 0, 0, 0, 0, 0, 0, 0]), api.Content.NONE],
    ['nothing', new Uint8Array(0), api.Content.NONE],
  ];
  for (const [what, bytes, content] of probes) {
    const got = ombrel.probe(bytes);
    check(got === content, `probe of ${what}: ${got}, expected ${content}`);
  }
}

// The ways in: the bytes of ombrel.wasm, an image inside a larger buffer;
// frame counts that are no count.
{
  const fromBytes = await api.loadOmbrel({ wasmBinary: readFileSync(path.join(buildWeb, 'ombrel/lib/ombrel.wasm')) });
  const inside = new Uint8Array(demo.length + 3);
  inside.set(demo, 3);
  const song = fromBytes.open(inside.subarray(3));
  check(song.info.title === 'Dusk over the Falcon', 'an image inside a larger buffer, through wasmBinary');
  for (const frames of [-1, 1.5, NaN, 2 ** 31]) {
    let threw = false;
    try { song.renderF32(frames); } catch (e) { threw = e instanceof RangeError; }
    check(threw, `renderF32(${frames}) is refused`);
  }
  song.close();
}

// Repeats, the end and seeks past it.
{
  const once = ombrel.open(demo);
  const twice = ombrel.open(demo, { repeats: 1 });
  const forever = ombrel.open(demo, { repeats: api.REPEAT_FOREVER });
  check(twice.lengthMs() > once.lengthMs() && forever.lengthMs() === -1, 'lengths with repeats');
  forever.setRepeats(0);
  check(forever.lengthMs() === once.lengthMs(), 'set_repeats gives the length back');
  check(once.seek(once.lengthMs() + 1000) === false && once.ended() && once.renderF32(128).length === 0,
    'a seek past the end ends the song');
  check(once.seek(1000) === true && !once.ended() && once.renderF32(128).length === 256, 'a seek back plays again');
  let threw = false;
  try { once.seek(-1); } catch (e) { threw = e.status === api.Status.ERROR_ARGUMENT; }
  check(threw, 'a negative seek is refused');
  for (const s of [once, twice, forever]) s.close();
}

// --- The song as written, its end and positions' times ------------------------
const native = (args) => execFileSync(nativeRender, args, { encoding: 'utf8', maxBuffer: 1 << 30 });
const testSongs = [...songs, ['classic', path.join(repo, 'examples/demo-classic.dtm')],
  ['jumps', path.join(songsDir, 'jumps.dtm')], ['32 tracks', path.join(songsDir, 'bench-32.dtm')]];
const statusOf = (run) => { try { run(); return 0; } catch (e) { return e instanceof api.OmbrelError ? e.status : e.name; } };
for (const [what, file] of testSongs) {
  const expected = JSON.parse(native(['--written', file]));
  const song = ombrel.open(readFileSync(file));
  check(JSON.stringify(song.order()) === JSON.stringify(expected.order), `${what}: the order list`);
  const rowCounts = Array.from({ length: api.PATTERNS }, (_, p) => song.patternRows(p));
  check(rowCounts.every((n, p) => n === (expected.patterns[p]?.length ?? 0)), `${what}: every pattern's rows`);
  let textDiff = '';
  let cellDiff = '';
  for (const [pattern, rows] of Object.entries(expected.patterns)) {
    rows.forEach((row, r) => {
      const text = song.formatRow(Number(pattern), r);
      if (!textDiff && text !== row.text) textDiff = `pattern ${pattern} row ${r}: ${text}, native ${row.text}`;
      const cells = song.cells(Number(pattern), r);
      const fields = cells.map((c) => [c.note, c.period, c.instrument, c.volume, c.effect, c.param]);
      // Each cell read back and formatted alone is its piece of the row.
      const alone = cells.map((c) => ombrel.formatCell(c)).join('|');
      if (!cellDiff && (JSON.stringify(fields) !== JSON.stringify(row.cells) || alone !== row.text)) {
        cellDiff = `pattern ${pattern} row ${r}: ${JSON.stringify(fields)} (${alone})`;
      }
    });
  }
  check(!textDiff, `${what}: every row in the tracker's notation${textDiff ? `: ${textDiff}` : ''}`);
  check(!cellDiff, `${what}: every cell, and its text alone${cellDiff ? `: ${cellDiff}` : ''}`);
  const end = song.end();
  check(JSON.stringify([end.kind, end.position, end.row, end.firstMs, end.endMs]) === JSON.stringify(expected.end),
    `${what}: why it ends (${JSON.stringify(end)})`);
  const times = expected.order.map((_, p) => { try { return song.positionTime(p); } catch (e) { return e.status; } });
  check(JSON.stringify(times) === JSON.stringify(expected.times), `${what}: when it reaches each position (${times})`);
  if (what === 'demo') {
    const notes = Array.from({ length: api.HIGHEST_NOTE + 1 }, (_, n) => ombrel.noteName(n));
    check(JSON.stringify(notes) === JSON.stringify(expected.notes), `every note's name (${notes[49]}, ${notes[195]})`);
  }
  song.close();
}

// The cell formatter, field by field.
{
  const cells = [
    [{ note: 49, instrument: 1, volume: -1, effect: 10, param: 15 }, 'C-4 01 A0F'],
    [{ note: 38, instrument: 12, volume: 0x40 - 1, effect: 15, param: 6 }, 'C#3 12 3F F06'],
    [{ volume: 0 }, '... .. .. ...'],
    [{}, '... .. ...'],
    [{ note: 195, instrument: 255, volume: -1, effect: 0, param: 1 }, 'D-G P5 001'],
  ];
  for (const [cell, text] of cells) {
    const got = ombrel.formatCell(cell);
    check(got === text, `formatCell(${JSON.stringify(cell)}): "${got}", expected "${text}"`);
  }
}

// --- Renders with the listener's controls, and the tracks' life ---------------
// The events of native_render (FRAME:WHAT:VALUE) done through the wrapper.
const doEvent = (song, [, what, value]) => ({
  mute: () => song.muteTrack(value), unmute: () => song.muteTrack(value, false),
  solo: () => song.soloTrack(value), unsolo: () => song.soloTrack(value, false),
  separation: () => { song.stereoSeparation = value; }, gain: () => { song.gainDb = value / 2; },
  jump: () => song.jump(value), seek: () => song.seek(value),
})[what]();

// Renders `frames` frames in calls of up to 128, doing each event at its
// frame; `after` is called after each call.
function renderWithEvents(song, frames, events, after = () => {}) {
  const out = new Int16Array(2 * frames);
  let done = 0;
  let next = 0;
  while (done < frames) {
    while (next < events.length && events[next][0] <= done) doEvent(song, events[next++]);
    const ask = Math.min(128, frames - done, next < events.length ? events[next][0] - done : Infinity);
    const pcm = song.renderS16(ask);
    if (pcm.length === 0) break;
    out.set(pcm, 2 * done);
    done += pcm.length / 2;
    after();
  }
  return out.subarray(0, 2 * done);
}

const eventArgs = (events) => events.map(([frame, what, value]) => `${frame}:${what}:${value}`);
const jumps = path.join(songsDir, 'jumps.dtm');
const demoFile = path.join(repo, 'examples/demo.dtm');
const scripts = [
  ['demo: tracks 2 and 4 muted, then 3 alone, then all', demoFile, 44100,
    [[0, 'mute', 1], [0, 'mute', 3], [30000, 'solo', 2], [91136, 'unsolo', 2], [91136, 'unmute', 1]]],
  ['demo: separation 0, 200, then gain -6 dB', demoFile, 48000, [[0, 'separation', 0], [50048, 'separation', 200],
    [70001, 'gain', -12]]],
  ['jumps: to position 2 and back to 0, track 1 alone', jumps, 44100,
    [[20000, 'jump', 2], [20000, 'solo', 0], [40960, 'jump', 0]]],
];
if (haveReal) scripts.push(['real song: muted, wider, a jump', real, 44100, [[0, 'mute', 0], [0, 'separation', 150], [44100, 'jump', 3]]]);
for (const [what, file, rate, events] of scripts) {
  const frames = rate * 6;
  const raw = path.join(work, 'script.raw');
  native([file, String(rate), '0', String(frames), raw, ...eventArgs(events)]);
  const expected = new Int16Array(readFileSync(raw).buffer.slice(0));
  const song = ombrel.open(readFileSync(file), { rate });
  const got = renderWithEvents(song, frames, events);
  const diff = got.findIndex((v, i) => v !== expected[i]);
  check(expected.length >= 2 * rate && got.length === expected.length && diff < 0, `${what}: the native library's frames` +
    `${diff >= 0 ? ` (first difference at value ${diff})` : ''}`);
  song.close();
}

// After every render call of 128 frames: the position, timing and each
// track's state (its levels measured) as the native library tells them.
{
  const runs = [['demo', demoFile, [[0, 'mute', 2], [12800, 'solo', 4], [25600, 'jump', 3]]],
    ['jumps', jumps, [[6400, 'mute', 0]]]];
  if (haveReal) runs.push(['real song', real, [[10000, 'seek', 30000]]]);
  for (const [what, file, events] of runs) {
    const frames = 48000 * 4;
    const expected = native(['--tracks', file, '48000', String(frames), '128', ...eventArgs(events)]).trim().split('\n');
    const song = ombrel.open(readFileSync(file), { rate: 48000 });
    song.levels = true;
    const lines = [];
    let levelsAgree = true;
    const levels = new Float32Array(2 * song.info.tracks);
    renderWithEvents(song, frames, events, () => {
      const p = song.position();
      const t = song.timing();
      const tracks = song.tracks();
      song.trackLevels(levels);
      levelsAgree = levelsAgree && tracks.every((k, i) => k.levelLeft === levels[2 * i] && k.levelRight === levels[2 * i + 1]);
      lines.push([p.order, p.pattern, p.row, p.repeat, t.speed, t.tempo, ...tracks.map((k) => [k.note, k.period,
        k.instrument, k.volume, k.pan, k.effect, k.param, +k.sounding, k.levelLeft, k.levelRight, +k.muted, +k.soloed,
        +k.heard])]);
    });
    // The native floats printed to 9 digits, read back as floats.
    const asFloats = (line) => JSON.stringify(JSON.parse(line), (k, v) => (typeof v === 'number' ? Math.fround(v) : v));
    const first = lines.findIndex((l, i) => asFloats(JSON.stringify(l)) !== asFloats(expected[i]));
    const loud = lines.some((l) => l.slice(6).some((k) => k[8] > 0.01));
    check(lines.length === expected.length && first < 0 && loud,
      `${what}: the tracks' life after each of ${lines.length} calls${first >= 0 ? ` (first difference after call ${first}: ${JSON.stringify(lines[first])})` : ''}`);
    check(levelsAgree, `${what}: trackLevels reads the levels tracks() does`);
    song.close();
  }
}
rmSync(work, { recursive: true, force: true });

// --- Settings by key, and the refusals of the calls of 1.2 ----------------------
{
  const song = ombrel.open(demo);
  const defaults = [api.Key.REPEATS, api.Key.RATE, api.Key.LEVELS, api.Key.SEPARATION, api.Key.GAIN].map((k) => song.getInt(k));
  check(JSON.stringify(defaults) === '[0,44100,0,100,0]' && song.repeats === 0 && !song.levels &&
    song.stereoSeparation === 100 && song.gainDb === 0, `the settings' defaults (${defaults})`);
  song.setInt(api.Key.REPEATS, api.REPEAT_FOREVER);
  song.gainDb = -3.5;
  song.levels = true;
  song.stereoSeparation = 35;
  check(song.repeats === -1 && song.lengthMs() === -1 && song.getInt(api.Key.GAIN) === -7 && song.gainDb === -3.5 &&
    song.getInt(api.Key.LEVELS) === 1 && song.getInt(api.Key.SEPARATION) === 35, 'the settings set and read back');
  song.repeats = 0;
  const jumping = ombrel.open(readFileSync(jumps));
  jumping.seek(1000);
  const before = jumping.position().timeMs;
  const A = api.Status.ERROR_ARGUMENT;
  const refusals = [
    ['an unknown key', () => song.setInt(99, 0), A], ['reading an unknown key', () => song.getInt(0), A],
    ['writing the rate', () => song.setInt(api.Key.RATE, 48000), A],
    ['separation 201', () => { song.stereoSeparation = 201; }, A], ['gain +12.5 dB', () => { song.gainDb = 12.5; }, A],
    ['repeats 2^32 + 5 (its high word)', () => song.setInt(api.Key.REPEATS, 2 ** 32 + 5), A],
    ['a gain between half decibels', () => { song.gainDb = 0.25; }, 'RangeError'],
    ['a value that is no whole number', () => song.setInt(api.Key.SEPARATION, 1.5), 'RangeError'],
    ['muting track 8 of 8', () => song.muteTrack(8), A], ['soloing track -1', () => song.soloTrack(-1), A],
    ['half a track', () => song.muteTrack(0.5), 'RangeError'],
    ['the tracks from track 8', () => song.tracks(8), A], ['no track', () => song.tracks(0, 0), A],
    ['cells of pattern 256', () => song.cells(256, 0), A], ['cells past the rows', () => song.cells(0, 64), A],
    ['a row past the tracks', () => song.formatRow(0, 0, 7, 2), A],
    ['the rows of pattern 256', () => song.patternRows(256), A],
    ['the time of position 7 of 7', () => song.positionTime(7), A],
    ['the time of row 64 of a 64-row pattern', () => song.positionTime(0, 64), A],
    ['the time of a position never reached', () => jumping.positionTime(1), api.Status.ERROR_NOT_REACHED],
    ['a jump to a position never reached', () => jumping.jump(1), api.Status.ERROR_NOT_REACHED],
    ['the name of note 196', () => ombrel.noteName(196), A], ['a cell of note 196', () => ombrel.formatCell({ note: 196 }), A],
    ['a cell of effect 16', () => ombrel.formatCell({ effect: 16 }), A],
  ];
  for (const [what, run, status] of refusals) {
    const got = statusOf(run);
    check(got === status, `${what}: refused with ${status} (${got})`);
  }
  check(jumping.position().timeMs === before && song.getInt(api.Key.SEPARATION) === 35 && song.repeats === 0,
    'a refusal changes nothing: the song plays on where it was');
  check(song.timing().speed === 6 && song.timing().tempo === 125, 'the timing before any render: the song\'s own');
  song.close();
  jumping.close();
}

console.log(`node api: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
