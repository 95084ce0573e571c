// Times the page in Debian's Chromium on localhost: start-up from navigation to the application ready
// (an empty profile, a fresh profile with the large image stored, and a reload of that page), and a save
// of the large image (`flushSave`) beside a plain write of the same bytes to the same file store, in the
// same page and the same run.
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { startBrowser, startServer } from '../app/e2e/harness.mjs';

const root = resolve(import.meta.dirname, '..');
const imagePath = process.argv[2] ?? resolve(root, 'build/bench-image.db');
const image = readFileSync(imagePath);
const STARTS = Number(process.env.STARTUP_RUNS ?? 7);
// STARTUP_BEFORE=<a page build directory>: that build too, served by the same preview server as this one
// (the project's configuration, pointed at that directory), run by run beside this one, for a
// before-and-after figure. STARTUP_BEFORE_PLAIN=1 serves it as Vite's plain preview server serves a
// build instead (compressing every answer as it goes), as builds before the project's server were.
const BEFORE_DIST = process.env.STARTUP_BEFORE;
const SAVES = Number(process.env.SAVE_RUNS ?? 9);
const IMAGE_URL = '/__bench/image.db';

// `dbReady` turns true once the application is rendered; the moment is taken on the page's own clock,
// which starts at the navigation. The probe says so on the console: waiting for it costs the page
// nothing, where polling it from outside would run the automation's own large script on the page's
// thread in the middle of the start-up being measured.
const READY_LINE = 'vexilor:ready-probe';
const READY_PROBE = (line) => {
  let value;
  Object.defineProperty(globalThis, 'dbReady', {
    configurable: true,
    get: () => value,
    set: (next) => {
      value = next;
      if (next === true && globalThis.__readyAt === undefined) {
        globalThis.__readyAt = performance.now();
        console.debug(line);
      }
    },
  });
};

/** Settles when the page (the next navigation of it) reports the application ready. */
function readyReported(page) {
  return page.waitForEvent('console', { predicate: (message) => message.text() === READY_LINE, timeout: 30000 });
}

// The page's own marks of its start-up parts, on the same clock (see app/src/boot/startupMarks.ts).
// With the start-up thread, also the moments it reached (marked by app/public/engine-start.js).
const MARKS = [
  'thread-started',
  'thread-engine',
  'thread-read-from',
  'thread-image',
  'thread-verdict',
  'engine-compiled',
  'tab-lock',
  'storage-read',
  'engine-ready',
  'database-opened',
  'database-migrated',
  'integrity-checked',
  'app-rendered',
];

async function readyTime(page, into, reported) {
  await reported;
  const { ready, marks } = await page.evaluate(() => ({
    ready: globalThis.__readyAt,
    marks: Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])),
  }));
  if (into) {
    for (const name of MARKS) {
      const at = marks[`vexilor:${name}`];
      if (at !== undefined) (into[name] ??= []).push(at);
    }
  }
  return ready;
}

/** A fresh profile that holds the large image and nothing in its HTTP cache. */
async function profileWithImage(server) {
  const browser = await startBrowser();
  await browser.context.route(`**${IMAGE_URL}`, (route) =>
    route.fulfill({ body: image, contentType: 'application/octet-stream' }),
  );
  const page = await browser.context.newPage();
  // A public page: it opens no database and takes no tab lock.
  await page.goto(`${server.url}/pomoc`);
  await page.evaluate(async (url) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    const dir = await navigator.storage.getDirectory();
    const stream = await (await dir.getFileHandle('vexilor.db', { create: true })).createWritable();
    await stream.write(bytes);
    await stream.close();
  }, IMAGE_URL);
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Network.clearBrowserCache');
  await page.close();
  return browser;
}

// NO_SAVE_WORKER=1: the page runs as in a browser without service workers (for a side-by-side check of
// what the save worker costs the start-up).
const WITHOUT_SAVE_WORKER = () => Object.defineProperty(Navigator.prototype, 'serviceWorker', { get: () => undefined });

async function startOnce(browser, server, into) {
  const page = await browser.context.newPage();
  await page.addInitScript(READY_PROBE, READY_LINE);
  if (process.env.NO_SAVE_WORKER === '1') await page.addInitScript(WITHOUT_SAVE_WORKER);
  const reported = readyReported(page);
  await page.goto(`${server.url}/`);
  return { page, ms: await readyTime(page, into, reported) };
}

/**
 * A reload once the page's saves have landed; with `pending`, right after a change instead, so the page
 * being left hands its save over and the new one waits for it before reading the stored image.
 */
async function reloadOnce(page, into, pending = false) {
  await page.evaluate(async (change) => {
    const a = globalThis.__vexilorAutomation;
    await a.flushSave();
    if (change) await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: `Pomiar ${Date.now()}` }));
  }, pending);
  const reported = readyReported(page);
  await page.reload();
  return readyTime(page, into, reported);
}

/** flushSave of the open image after a one-row change, and a plain write of the same bytes, alternated. */
function timeSaves(page, runs) {
  return page.evaluate(async (n) => {
    const a = globalThis.__vexilorAutomation;
    const dir = await navigator.storage.getDirectory();
    const save = [];
    const plain = [];
    let bytes = null;
    for (let i = 0; i <= n; i++) {
      await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: `Pomiar ${Date.now()} ${i}` }));
      const t0 = performance.now();
      await a.flushSave();
      const t1 = performance.now();
      bytes ??= new Uint8Array(await (await (await dir.getFileHandle('vexilor.db')).getFile()).arrayBuffer());
      const t2 = performance.now();
      const stream = await (await dir.getFileHandle('bench-plain.db', { create: true })).createWritable();
      await stream.write(bytes);
      await stream.close();
      const t3 = performance.now();
      // The first round warms both paths up.
      if (i > 0) {
        save.push(t1 - t0);
        plain.push(t3 - t2);
      }
    }
    await dir.removeEntry('bench-plain.db');
    return { save, plain, size: bytes.length, status: a.getSaveStatus() };
  }, runs);
}

function summary(values) {
  const sorted = [...values].sort((x, y) => x - y);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(0).padStart(5)} ms   min ${sorted[0].toFixed(0).padStart(5)}   max ${sorted
    .at(-1)
    .toFixed(0)
    .padStart(5)}   (${sorted.length} runs)`;
}

/** A build served by Vite's preview server, with this project's configuration or (plain) without it. */
async function startBuildServer(outDir, plain) {
  // Vite is the page's own dependency, installed under app/.
  const { preview } = await import('../app/node_modules/vite/dist/node/index.js');
  const server = await preview({
    configFile: plain ? false : resolve(root, 'app/vite.config.ts'),
    root: resolve(root, 'app'),
    logLevel: 'silent',
    build: { outDir },
    preview: { port: 0, host: '127.0.0.1', strictPort: false },
  });
  const address = server.httpServer.address();
  return { url: `http://127.0.0.1:${address.port}`, close: () => new Promise((r) => server.httpServer.close(r)) };
}

function results(label, server) {
  return { label, server, empty: [], large: [], reload: [], reloadPending: [], parts: { large: {}, reload: {} } };
}

const builds = [results('', await startServer())];
if (BEFORE_DIST) {
  const plain = process.env.STARTUP_BEFORE_PLAIN === '1';
  builds.unshift(results(`before (${BEFORE_DIST})`, await startBuildServer(resolve(BEFORE_DIST), plain)));
}
let saves = null;
try {
  for (let i = 0; i < STARTS; i++) {
    for (const build of builds) {
      const { server } = build;
      const fresh = await startBrowser();
      try {
        build.empty.push((await startOnce(fresh, server)).ms);
      } finally {
        await fresh.close();
      }

      const browser = await profileWithImage(server);
      try {
        const { page, ms } = await startOnce(browser, server, build.parts.large);
        build.large.push(ms);
        build.reload.push(await reloadOnce(page, build.parts.reload));
        build.reloadPending.push(await reloadOnce(page, null, true));
        if (i === STARTS - 1 && build === builds.at(-1)) saves = await timeSaves(page, SAVES);
      } finally {
        await browser.close();
      }
    }
  }
} finally {
  for (const build of builds) await build.server.close();
}

console.log(
  `Chromium on localhost, ${cpus().length} cores (${cpus()[0]?.model.trim()}), load average ${loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')}`,
);
console.log(`large image ${(image.length / 1048576).toFixed(1)} MiB (${imagePath})`);
for (const { label, empty, large, reload, reloadPending, parts } of builds) {
  if (builds.length > 1) console.log(label || 'this build');
  console.log(`start-up, empty profile         ${summary(empty)}`);
  console.log(`start-up, large image, fresh    ${summary(large)}`);
  console.log(`start-up, large image, reload   ${summary(reload)}`);
  console.log(`  reload right after a change   ${summary(reloadPending)}`);
  for (const [kind, marks] of [
    ['fresh', parts.large],
    ['reload', parts.reload],
  ]) {
    console.log(`  parts, large image, ${kind} (median moment after navigation):`);
    for (const name of MARKS) if (marks[name]) console.log(`    ${name.padEnd(18)} ${summary(marks[name])}`);
  }
}
console.log(`flushSave of the large image    ${summary(saves.save)}   (${(saves.size / 1048576).toFixed(1)} MiB)`);
console.log(`plain OPFS write, same bytes    ${summary(saves.plain)}`);
if (saves.status !== 'ok') throw new Error(`the saves ended with the status ${saves.status}`);
