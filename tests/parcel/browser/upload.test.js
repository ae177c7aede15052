'use strict';
// A real browser uploads through "NORVA.Upload": headless Chromium (the
// Debian package, driven by playwright-core) opens the form of
// examples/upload served by `norva serve`, types a note, chooses two files
// and submits. The test checks the page's answer and the saved files, byte
// for byte.
//
// Usage: node upload.test.js NORVA_CLI PARCEL_MODULE EXAMPLE_SITE
// Installs playwright-core from package-lock.json (npm ci) when it is
// missing; never downloads a browser.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
];

const [norvaCli, parcelModule, exampleSite] = process.argv.slice(2);

function loadPlaywright() {
  if (!fs.existsSync(path.join(__dirname, 'node_modules', 'playwright-core'))) {
    const npm = spawnSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: __dirname, stdio: 'inherit' });
    assert.equal(npm.status, 0, `npm ci failed in ${__dirname}`);
  }
  return require('playwright-core');
}

// Bytes 0..255 over and over, starting at first.
function allByteValues(size, first) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; ++i) bytes[i] = (first + i) % 256;
  return bytes;
}

// `norva serve SITE` on a free loopback port; resolves with the child and
// its base URL once it prints its "listening on" line.
function startServer(site, env) {
  const child = spawn(norvaCli, ['serve', site, '--port', '0', '--bind', '127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  return new Promise((resolve, reject) => {
    let stdout = '';
    const timer = setTimeout(() => reject(new Error(`norva serve did not start: ${stdout} ${stderr}`)), 20000);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const listening = /listening on (http:\/\/[^/\s]+)\//.exec(stdout);
      if (!listening) return;
      clearTimeout(timer);
      resolve({ child, base: listening[1], stderr: () => stderr });
    });
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`norva serve exited with ${code}: ${stderr}`));
    });
  });
}

function stopServer(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve(server.child.exitCode);
    server.child.removeAllListeners('exit');
    server.child.on('exit', (code) => resolve(code));
    server.child.kill('SIGTERM');
  });
}

test('headless Chromium uploads two files through the example form', async () => {
  assert.ok(norvaCli && parcelModule && exampleSite, 'usage: node upload.test.js NORVA_CLI PARCEL_MODULE EXAMPLE_SITE');
  assert.ok(fs.existsSync(CHROMIUM), `${CHROMIUM} is missing: install the Debian package chromium`);
  const { chromium } = loadPlaywright();

  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-browser-upload-'));
  let server = null;
  let browser = null;
  try {
    const env = { ...process.env, NORVA_REGISTRY: path.join(work, 'registry') };
    const registered = spawnSync(norvaCli, ['register', parcelModule], { env, encoding: 'utf8' });
    assert.equal(registered.status, 0, registered.stderr);

    const site = path.join(work, 'site');
    fs.cpSync(exampleSite, site, { recursive: true });
    const chosen = path.join(work, 'chosen');
    fs.mkdirSync(chosen);
    const image = allByteValues(256 * 1000 + 17, 0);
    const notes = Buffer.from('Z\u00fcrich, 3 \u20ac\r\nsecond line\n', 'utf8');
    fs.writeFileSync(path.join(chosen, 'pixels.png'), image);
    fs.writeFileSync(path.join(chosen, 'notes.txt'), notes);

    server = await startServer(site, env);
    browser = await chromium.launchPersistentContext(path.join(work, 'profile'), {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
    });
    const page = browser.pages()[0] || (await browser.newPage());

    const form = await page.goto(`${server.base}/`);
    assert.equal(form.status(), 200);
    const note = 'Gr\u00fc\u00dfe from Chromium \u2603';
    await page.fill('input[name=note]', note);
    await page.setInputFiles('input[name=files]', [path.join(chosen, 'pixels.png'), path.join(chosen, 'notes.txt')]);
    const [answer] = await Promise.all([
      page.waitForResponse((response) => response.url().endsWith('/upload.asp')),
      page.click('button[type=submit]'),
    ]);
    assert.equal(answer.status(), 200);
    await page.waitForSelector('#files');

    assert.equal(await page.textContent('#count'), '2');
    assert.equal(await page.textContent('#note'), note);
    const rows = await page.$$eval('#files tr', (all) =>
      all.slice(1).map((row) => Array.from(row.cells, (cell) => cell.textContent)),
    );
    assert.deepEqual(rows, [
      ['pixels.png', 'files', 'pixels.png', String(image.length)],
      ['notes.txt', 'files', 'notes.txt', String(notes.length)],
    ]);

    const saved = path.join(site, '.uploads');
    assert.deepEqual(fs.readdirSync(saved).sort(), ['notes.txt', 'pixels.png']);
    assert.ok(fs.readFileSync(path.join(saved, 'pixels.png')).equals(image), 'pixels.png differs from the file chosen');
    assert.ok(fs.readFileSync(path.join(saved, 'notes.txt')).equals(notes), 'notes.txt differs from the file chosen');
  } finally {
    if (browser) await browser.close();
    if (server) assert.equal(await stopServer(server), 0, server.stderr());
    fs.rmSync(work, { recursive: true, force: true });
  }
});
