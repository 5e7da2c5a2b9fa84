// SPDX-License-Identifier: MIT
// The JavaScript wrapper over the WebAssembly build, under Node: opens and
// refusals, details, and frames equal to the native library's at the same
// rate, from the start and after seeks, byte for byte.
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
if (existsSync(path.join(songsDir, 'real.dtm'))) songs.push(['real song', path.join(songsDir, 'real.dtm')]);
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
rmSync(work, { recursive: true, force: true });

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

console.log(`node api: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
