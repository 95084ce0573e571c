// Serves the built page on localhost and drives Debian's Chromium through Playwright.
import { execFileSync } from 'node:child_process';
import { createHash, createPublicKey } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer as createHttpsServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, afterEach, before } from 'node:test';
import { chromium } from 'playwright-core';
import { preview } from 'vite';
import { loadWasmCore } from '../../scripts/wasm-core.mjs';

const appDir = resolve(import.meta.dirname, '..');

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Serves dist-app the way the shell does: every unknown path answers index.html. */
export async function startServer() {
  const server = await preview({
    root: appDir,
    configFile: resolve(appDir, 'vite.config.ts'),
    logLevel: 'silent',
    preview: { port: 0, host: '127.0.0.1', strictPort: false },
  });
  const address = server.httpServer.address();
  return { url: `http://127.0.0.1:${address.port}`, close: () => new Promise((r) => server.httpServer.close(r)) };
}

/**
 * A browser with its own empty profile, so storage starts empty and persists across pages of one context.
 * No request reaches the internet: requests beyond the local server are refused. With `standIns`
 * (`startHttpsStandIn`), their hosts' names lead to them and every other name to nowhere, and no
 * request is intercepted: Chromium keeps an intercepted answer in its disk cache even when the page
 * asked for it not to be stored, so a test of what the cache keeps must see the browser's own fetch.
 */
export async function startBrowser({ standIns = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'vexilor-e2e-'));
  const reachStandIns =
    standIns.length === 0
      ? []
      : [
          `--host-resolver-rules=${standIns.map((standIn) => `MAP ${standIn.host}:443 127.0.0.1:${standIn.port}`).join(', ')}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
          `--ignore-certificate-errors-spki-list=${standIns.map((standIn) => standIn.spki).join(',')}`,
        ];
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: [...CHROMIUM_ARGS, ...reachStandIns],
    headless: true,
    viewport: { width: 1280, height: 800 },
  });
  // The page checks the maker's server for bond data right after start: no test may reach the
  // internet, so every request beyond the local server is refused (the page logs it and goes on).
  if (standIns.length === 0) {
    await context.route(
      (url) => url.hostname !== '127.0.0.1',
      (route) => route.abort('internetdisconnected'),
    );
  }
  const consoleErrors = [];
  context.on('page', (page) => page.on('pageerror', (e) => consoleErrors.push(String(e))));
  return {
    context,
    consoleErrors,
    profile,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A certificate for one host, signed by itself: its key and certificate as PEM text.
const SELF_SIGNED = `
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
host = sys.argv[1]
key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, host)])
now = datetime.datetime.now(datetime.timezone.utc)
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
  .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
  .not_valid_after(now + datetime.timedelta(days=7))
  .add_extension(x509.SubjectAlternativeName([x509.DNSName(host)]), critical=False).sign(key, hashes.SHA256()))
sys.stdout.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
  serialization.NoEncryption()).decode() + cert.public_bytes(serialization.Encoding.PEM).decode())
`;

/**
 * An HTTPS server on 127.0.0.1 that the browser of `startBrowser({ standIns })` reaches as `host`, with a
 * certificate it trusts: unlike a routed answer, what it sends goes through the browser's own network
 * stack and disk cache, as an answer of the real service does. `handle` is a Node request listener.
 */
export async function startHttpsStandIn(host, handle) {
  const pem = execFileSync('python3', ['-c', SELF_SIGNED, host], { encoding: 'utf8' });
  const cert = pem.slice(pem.indexOf('-----BEGIN CERTIFICATE-----'));
  const spki = createHash('sha256')
    .update(createPublicKey(cert).export({ type: 'spki', format: 'der' }))
    .digest('base64');
  const server = createHttpsServer({ key: pem.slice(0, pem.indexOf('-----BEGIN CERTIFICATE-----')), cert }, handle);
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { host, port: server.address().port, spki, close: () => new Promise((done) => server.close(done)) };
}

/**
 * The page's requests to `hostname` are answered by a local stand-in at `origin`, which may send them
 * on (redirects) to itself; once `open` has resolved, when it is given.
 */
export async function forwardHost(context, hostname, origin, open = Promise.resolve()) {
  await context.route(
    (url) => url.hostname === hostname,
    async (route) => {
      await open;
      const request = route.request();
      const headers = { ...request.headers() };
      let target = new URL(request.url());
      let response;
      for (let hop = 0; hop < 3; hop++) {
        response = await fetch(`${origin}${target.pathname}${target.search}`, { headers, redirect: 'manual' });
        const location = response.headers.get('location');
        if (response.status < 300 || response.status > 399 || !location) break;
        target = new URL(location);
      }
      await route.fulfill({
        status: response.status,
        headers: { 'content-type': response.headers.get('content-type') ?? 'text/plain', 'access-control-allow-origin': '*' },
        body: Buffer.from(await response.arrayBuffer()),
      });
    },
  );
}

/** The bytes of the stored database file in the origin-private file system, or null. */
export function readStoredImage(page) {
  return page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    try {
      const file = await (await root.getFileHandle('vexilor.db')).getFile();
      return Array.from(new Uint8Array(await file.arrayBuffer()));
    } catch {
      return null;
    }
  });
}

/**
 * Replaces the stored database file behind the running page's back. The page's own pending save is
 * written first: otherwise the page, once left, would hand that save on and it would land over these bytes.
 */
export function writeStoredImage(page, bytes) {
  return page.evaluate(async (data) => {
    await globalThis.__vexilorAutomation?.flushSave?.();
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle('vexilor.db', { create: true });
    const stream = await handle.createWritable();
    await stream.write(new Uint8Array(data));
    await stream.close();
  }, bytes);
}

/**
 * Stores `bytes` as the database before a test opens the application: written from the public help
 * page, which opens no database of its own to save over them.
 */
export async function storeImage(context, url, bytes) {
  const page = await context.newPage();
  await page.goto(`${url}/pomoc`);
  await writeStoredImage(page, bytes);
  await page.close();
}

/**
 * `storeImage` for an image of many megabytes (a benchmark's portfolio): its bytes reach the page as the
 * answer of a routed request instead of a script argument, which would carry every byte as a number.
 */
export async function storeLargeImage(context, url, bytes) {
  const path = '/__bench/stored-image.db';
  await context.route(`**${path}`, (route) => route.fulfill({ body: bytes, contentType: 'application/octet-stream' }));
  const page = await context.newPage();
  await page.goto(`${url}/pomoc`);
  await page.evaluate(async (from) => {
    const data = new Uint8Array(await (await fetch(from)).arrayBuffer());
    const stream = await (await (await navigator.storage.getDirectory()).getFileHandle('vexilor.db', { create: true })).createWritable();
    await stream.write(data);
    await stream.close();
  }, path);
  await page.close();
  await context.unroute(`**${path}`);
}

/**
 * Waits until the page runs. A fresh database first asks for the usage terms; unless told otherwise
 * the terms are accepted the way the gate stores them (without sending the start signal), so tests
 * meet the application itself.
 */
export async function waitForApp(page, { acceptTerms = true } = {}) {
  await page.waitForFunction(() => globalThis.dbReady === true, null, { timeout: 20000 });
  if (!acceptTerms) return;
  await page.evaluate(async () => {
    const automation = globalThis.__vexilorAutomation;
    if (!automation || location.pathname.startsWith('/demo')) return;
    const state = automation.getRelataDb().call('usage.state', { now: Date.now() });
    if (state.needsTerms) await automation.relataMutate((db) => db.call('usage.acceptTerms', { now: Date.now() }));
  });
}

/**
 * A database image made by the core itself: migrated, with the default account (and, with `seed`, the
 * built-in instruments), then `change(call, now)`. Its bytes, for `writeStoredImage`.
 */
export async function buildImage(change, { seed = false } = {}) {
  const { m, take, call, open } = await loadWasmCore();
  open(new Uint8Array(0));
  const now = Date.now();
  const callWith = (op, args = {}) => call(op, args);
  callWith('db.migrate');
  if (seed) callWith('db.seedAssets', { now });
  callWith('db.ensureDefaultAccount', { now });
  change(callWith, now);
  const { ptr, len } = take(m._vx_export());
  const bytes = Array.from(m.HEAPU8.subarray(ptr, ptr + len));
  m._vx_release_export();
  return bytes;
}

/**
 * An init script that notes each of `texts` found in the page by a requestAnimationFrame callback:
 * those run right before the browser paints, so a text seen there is in a painted frame. Read the
 * notes with `paintedTexts`.
 */
export const PAINT_PROBE = (texts) => {
  globalThis.__painted = {};
  const frame = () => {
    const shown = document.body?.innerText ?? '';
    for (const text of texts) if (shown.includes(text)) globalThis.__painted[text] = true;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
};

export const paintedTexts = (page) => page.evaluate(() => ({ ...globalThis.__painted }));

/**
 * One server and one browser for a test file, started before its first test (with the screenshots
 * folder) and closed after its last; `take` receives `{ server, browser }` once both run. Unless
 * `keepPages`, each test's pages are closed after it: a page left open by a failed test would hold
 * the tab lock and stall the next one.
 */
export function shareBrowser(take, { keepPages = false } = {}) {
  let server;
  let browser;
  before(async () => {
    mkdirSync(resolve(import.meta.dirname, 'screenshots'), { recursive: true });
    server = await startServer();
    browser = await startBrowser();
    take({ server, browser });
  });
  if (!keepPages) {
    afterEach(async () => {
      await Promise.all(browser.context.pages().map((p) => p.close()));
    });
  }
  after(async () => {
    await browser?.close();
    await server?.close();
  });
}
