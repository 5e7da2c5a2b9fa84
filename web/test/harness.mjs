// SPDX-License-Identifier: MIT
// What the browser test and the bench share: a static server of build-web/
// on 127.0.0.1 (a child process, stopped by its id) and Debian's Chromium
// driven by puppeteer-core.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const CHROMIUM = process.env.OMBREL_CHROMIUM || '/usr/bin/chromium';

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function answers(url) {
  try {
    const response = await fetch(url);
    return response.ok;
  } catch {
    return false;
  }
}

// Serves `folder` with Python's http.server; resolves once it answers.
export async function startServer(folder) {
  const port = await freePort();
  const child = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', folder],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => { log += d; });
  const origin = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; ++i) {
    if (child.exitCode !== null) throw new Error(`the server stopped: ${log}`);
    if (await answers(`${origin}/index.html`)) {
      return {
        origin,
        stop: () => { try { process.kill(child.pid, 'SIGTERM'); } catch { /* already gone */ } },
      };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  process.kill(child.pid, 'SIGTERM');
  throw new Error(`the server on port ${port} does not answer: ${log}`);
}

export async function launchChromium() {
  const profile = mkdtempSync(path.join(tmpdir(), 'ombrel-chromium-'));
  const args = [
    '--autoplay-policy=no-user-gesture-required',
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    args,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
