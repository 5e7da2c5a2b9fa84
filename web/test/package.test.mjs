// SPDX-License-Identifier: MIT
// The npm package as its users get it: `npm pack` of build-web/ombrel, then
// `npm install --offline` of the tarball into a scratch project, where
// - the README's Node example writes the demo modules' WAV files byte for
//   byte as `ombrel render` does;
// - a page (an import map to the package) and a module worker each load the
//   package, fetching ombrel.wasm from beside it, and render the demo byte
//   for byte as `ombrel render` does;
// - the README's page example plays a picked module;
// - TypeScript (`tsc --strict`) takes a program using the types, under the
//   resolution of Node's ES modules and the older one, and refuses a wrong
//   one.
//
//   node web/test/package.test.mjs BUILD_WEB OMBREL SHOTS_DIR

import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, startServer } from './harness.mjs';

const [buildWeb, ombrelTool, shotsDir] = process.argv.slice(2).map((p) => path.resolve(p));
const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const work = mkdtempSync(path.join(tmpdir(), 'ombrel-package-test-'));
const app = path.join(work, 'app');
mkdirSync(shotsDir, { recursive: true });

let passed = 0;
let failed = 0;
function check(ok, what) {
  if (ok) ++passed; else ++failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}

const demos = ['demo.dtm', 'demo-packed.dtm'].map((name) => path.join(repo, 'examples', name));
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
function referenceWav(song) {
  const out = path.join(work, `${path.basename(song)}.reference.wav`);
  execFileSync(ombrelTool, ['render', song, '-o', out, '--force']);
  return readFileSync(out);
}

// The code block of the README that follows `heading`, in `language`.
function readmeBlock(heading, language) {
  const readme = readFileSync(path.join(repo, 'web/README.md'), 'utf8');
  const after = readme.slice(readme.indexOf(heading));
  const match = after.match(new RegExp('```' + language + '\\n([\\s\\S]*?)```'));
  return match ? match[1] : '';
}

function npm(args, cwd) {
  return execFileSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8' });
}

// --- pack and install -----------------------------------------------------------
const packed = JSON.parse(npm(['pack', path.join(buildWeb, 'ombrel'), '--pack-destination', work, '--json'], work))[0];
const files = packed.files.map((f) => f.path).sort();
const expected = ['LICENSE', 'README.md', 'lib/api.js', 'lib/index.d.ts', 'lib/index.js', 'lib/node.js',
  'lib/ombrel-wasm.js', 'lib/ombrel.wasm', 'package.json'];
check(JSON.stringify(files) === JSON.stringify(expected), `the tarball holds the package alone (${files.join(', ')})`);
mkdirSync(app);
writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'scratch', private: true, type: 'module' }));
npm(['install', '--offline', path.join(work, packed.filename)], app);
const manifest = JSON.parse(readFileSync(path.join(app, 'node_modules/ombrel/package.json'), 'utf8'));
check(manifest.name === 'ombrel' && manifest.license === 'MIT', `installed offline: ${manifest.name} ${manifest.version}`);

// --- Node: the README's example -------------------------------------------------
writeFileSync(path.join(app, 'render.mjs'), readmeBlock('## In Node', 'js'));
for (const song of demos) {
  const out = path.join(work, `${path.basename(song)}.node.wav`);
  const run = spawnSync('node', ['render.mjs', song, out], { cwd: app, encoding: 'utf8' });
  let same = false;
  try { same = readFileSync(out).equals(referenceWav(song)); } catch { /* no output */ }
  check(run.status === 0 && same, `Node, the README's example: ${path.basename(song)} as ombrel render writes it` +
    `${run.status ? ` (${run.stderr.trim()})` : ''}`);
}

// --- TypeScript ------------------------------------------------------------------
const typed = `import {
  loadOmbrel, compileOmbrel, Content, OmbrelError, PROBE_BYTES, Status, REPEAT_FOREVER, Key, EndKind, ANY_ROW,
} from 'ombrel';
import type { ContentKind, Song, SongInfo, Instrument, Position, Cell, SongEnd, Track, EndKindCode } from 'ombrel';

export async function describe(bytes: Uint8Array): Promise<string> {
  const ombrel = await loadOmbrel({ wasmModule: await compileOmbrel() });
  const content: ContentKind = ombrel.probe(bytes.subarray(0, PROBE_BYTES));
  if (content === Content.NONE) return 'not a module';
  let song: Song;
  try {
    song = ombrel.open(bytes, { rate: 48000, repeats: REPEAT_FOREVER });
  } catch (e) {
    if (e instanceof OmbrelError && e.status === Status.ERROR_FORMAT) return e.message;
    throw e;
  }
  const info: SongInfo = song.info;
  const first: Instrument | undefined = song.instruments()[0];
  const frames: Float32Array = song.renderF32(128);
  const s16: Int16Array = song.renderS16(128);
  const where: Position = song.position();
  const ended: boolean = song.seek(1000);
  song.setRepeats(0);
  song.levels = true;
  song.stereoSeparation = 50;
  song.gainDb = -1.5;
  song.setInt(Key.SEPARATION, song.getInt(Key.SEPARATION));
  song.muteTrack(0);
  song.soloTrack(1, false);
  const cells: Cell[] = song.cells(song.order()[0], 0);
  const text: string = song.formatRow(0, 0) + ombrel.formatCell(cells[0]) + ombrel.noteName(cells[0].note);
  const end: SongEnd = song.end();
  const tracks: Track[] = song.tracks();
  const levels: Float32Array = song.trackLevels();
  let at = -1;
  try {
    at = song.positionTime(1, ANY_ROW);
    song.jump(1);
  } catch (e) {
    if (!(e instanceof OmbrelError && e.status === Status.ERROR_NOT_REACHED)) throw e;
  }
  const kind: EndKindCode = end.kind === EndKind.REPEATS ? EndKind.CUT : end.kind;
  song.close();
  return \`\${info.title} \${info.cellFormat} \${first?.name} \${frames.length + s16.length} \${where.order} \${ended}\` +
    \`\${text} \${kind} \${tracks[0]?.heard} \${levels.length} \${at} \${song.timing().tempo}\`;
}
`;
const wrong = `import { loadOmbrel } from 'ombrel';
const ombrel = await loadOmbrel();
const length: string = ombrel.open(new Uint8Array(4)).lengthMs();
ombrel.open(new Uint8Array(4), { rate: '44100' });
`;
function tsc(name, source, resolution) {
  const dir = path.join(app, `ts-${name}-${resolution}`);
  mkdirSync(dir);
  writeFileSync(path.join(dir, 'main.ts'), source);
  const module = resolution === 'nodenext' ? 'nodenext' : 'es2022';
  writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, target: 'es2022', module, moduleResolution: resolution,
      lib: ['es2022', 'dom'], types: [] },
    files: ['main.ts'],
  }));
  return spawnSync('tsc', ['--strict', '-p', dir], { cwd: dir, encoding: 'utf8' });
}
for (const resolution of ['nodenext', 'node']) {
  const good = tsc('good', typed, resolution);
  check(good.status === 0, `tsc --strict (${resolution} resolution) takes a program using the types${good.status ? `:\n${good.stdout}${good.stderr}` : ''}`);
}
const bad = tsc('wrong', wrong, 'nodenext');
check(bad.status !== 0 && /TS2322/.test(bad.stdout) && /TS2322[\s\S]*TS2322/.test(bad.stdout),
  `tsc --strict refuses a number taken for a string, twice${bad.status === 0 ? ' (it took them)' : ''}`);

// --- a page and a module worker ----------------------------------------------------
// Each renders the whole demo at 44100 Hz and answers with the SHA-256 of
// its 16-bit frames.
const renderer = (importPath) => `import { loadOmbrel } from '${importPath}';
export async function framesDigest(url) {
  const ombrel = await loadOmbrel();
  const song = ombrel.open(await (await fetch(url)).arrayBuffer());
  const chunks = [];
  let bytes = 0;
  for (let pcm; (pcm = song.renderS16(65536)).length > 0;) {
    chunks.push(new Uint8Array(pcm.slice().buffer));
    bytes += 2 * pcm.length;
  }
  song.close();
  const all = new Uint8Array(bytes);
  let at = 0;
  for (const c of chunks) { all.set(c, at); at += c.length; }
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', all));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}
`;
writeFileSync(path.join(app, 'digest.js'), renderer('ombrel'));
writeFileSync(path.join(app, 'digest-worker.js'), `${renderer('./node_modules/ombrel/lib/index.js')}
onmessage = async (event) => postMessage(await framesDigest(event.data));
`);
writeFileSync(path.join(app, 'index.html'), `<!doctype html>
<script type="importmap">{ "imports": { "ombrel": "./node_modules/ombrel/lib/index.js" } }</script>
<script type="module">
  import { framesDigest } from './digest.js';
  window.digests = async (url) => {
    const worker = new Worker('./digest-worker.js', { type: 'module' });
    const inWorker = new Promise((resolve) => { worker.onmessage = (e) => resolve(e.data); });
    worker.postMessage(url);
    return { page: await framesDigest(url), worker: await inWorker };
  };
</script>
`);
writeFileSync(path.join(app, 'example.html'), readmeBlock('## In a page', 'html'));
writeFileSync(path.join(app, 'demo.dtm'), readFileSync(demos[0]));

const server = await startServer(app);
const chromium = await launchChromium();
try {
  const page = await chromium.browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.digests);
  const got = await page.evaluate(() => window.digests('demo.dtm'));
  const want = sha256(referenceWav(demos[0]).subarray(44));
  check(got.page === want, 'a page: the package renders the demo as ombrel render does');
  check(got.worker === want, 'a module worker: the package renders the demo as ombrel render does');

  await page.goto(`${server.origin}/example.html`, { waitUntil: 'load' });
  await (await page.$('#file')).uploadFile(demos[0]);
  const title = await page.waitForFunction(() => document.getElementById('title').textContent, { timeout: 20000 })
    .then((h) => h.jsonValue(), () => '');
  await page.screenshot({ path: path.join(shotsDir, 'package-example.png') });
  check(title === 'Dusk over the Falcon' && problems.length === 0,
    `the README's page example plays a picked module ("${title}")${problems.length ? `: ${problems.join('; ')}` : ''}`);
} finally {
  await chromium.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log(`npm package: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
