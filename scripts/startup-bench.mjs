// Times the page's start-up in Debian's Chromium on localhost, each figure beside its floor.
//
// The page: from the navigation to the first screen painted (the page's `first-screen` mark, set in the
// task after the frame that shows the first real screen), and, with a stored portfolio, to the net worth
// painted on the dashboard (the paint time the browser reports for its figure). The stored image is a
// returning user's: the returns benchmark's portfolio (20 years, 10,000 transactions, 60 assets in five
// accounts, ten years of daily closes and twenty of exchange rates), opened once as the page opens it,
// with the usage terms accepted.
//
// The floor: a bare page on the same origin, served by this script only, that does no more than the
// start-up cannot avoid: compiles the same engine by streaming, reads the stored image from the same
// file store, opens and migrates it, shows one line and marks the frame after it. Every round runs the
// page and its floor in turn (the order swapped every other round) for three cases: an empty profile,
// the large image in a fresh profile (nothing in the browser's cache: the first visit after an update),
// a reload of that page (the browser process still holds the engine's compiled code), and the browser
// started again on that profile (what a returning user's browser keeps on disk: its cache, with the code
// it compiled from the engine beside it).
//
// Last, a save of the large image (`flushSave`) beside a plain write of the same bytes to the same file
// store, in the same page.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
// Playwright is the page's own dependency, installed under app/.
import { chromium } from '../app/node_modules/playwright-core/index.mjs';
import { CHROMIUM_ARGS } from '../app/e2e/harness.mjs';
import { aim, returningUsersImage } from './wasm-core.mjs';

const root = resolve(import.meta.dirname, '..');
const portfolioPath = process.argv[2] ?? resolve(root, 'build/returns.db');
const STARTS = Number(process.env.STARTUP_RUNS ?? 7);
// STARTUP_BEFORE=<a page build directory>: that build too, served the same way, run by run beside this one
// (a build that sets the `first-screen` mark and names its net-worth figure for element timing).
const BEFORE_DIST = process.env.STARTUP_BEFORE;
const SAVES = Number(process.env.SAVE_RUNS ?? 9);
const BENCH = '/__bench';
const RESTART_AFTER_MS = 5000;
// The net-worth figure's element-timing name (its `elementtiming` attribute).
const NET_WORTH = 'net-worth';

const image = await returningUsersImage(portfolioPath);

// The floor page. Its module starts the compile and the read at once, as the page's early script and
// start-up do, and takes the engine's loader from the build's own sources.
const FLOOR_HTML = `<!doctype html><html lang="pl"><head><meta charset="UTF-8"><title>floor</title>
<script type="module" src="${BENCH}/floor.js"></script></head><body><p id="floor">…</p></body></html>`;
const FLOOR_JS = `
const compiled = WebAssembly.compileStreaming(fetch('/sql-wasm-browser.wasm'));
const loader = import('${BENCH}/vexilor-core.mjs');
const stored = navigator.storage.getDirectory().then(async (dir) => {
  try {
    return new Uint8Array(await (await (await dir.getFileHandle('vexilor.db')).getFile()).arrayBuffer());
  } catch {
    return null;
  }
});
const [module, { default: create }, bytes] = await Promise.all([compiled, loader, stored]);
const m = await create({
  instantiateWasm(imports, receive) {
    WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
    return {};
  },
});
const take = (ptr) => {
  const envelope = JSON.parse(m.UTF8ToString(ptr));
  m._vx_free(ptr);
  if (envelope.error) throw new Error(envelope.error.message);
  return envelope.result;
};
const text = (s) => {
  const size = m.lengthBytesUTF8(s) + 1;
  const ptr = m._vx_malloc(size);
  m.stringToUTF8(s, ptr, size);
  return ptr;
};
if (bytes && bytes.length) {
  const ptr = m._vx_image_alloc(bytes.length);
  m.HEAPU8.set(bytes, ptr);
  take(m._vx_open(ptr, bytes.length));
} else take(m._vx_open(0, 0));
const op = text('db.migrate');
const args = text('{}');
take(m._vx_call(op, args));
document.getElementById('floor').textContent = 'Otwarta';
requestAnimationFrame(() => setTimeout(() => performance.mark('vexilor:floor-ready'), 0));
`;

/** Serves the floor page, its loader and the bench image beside the build, on the same origin. */
function benchFiles(outDir) {
  const files = {
    [`${BENCH}/floor`]: { type: 'text/html; charset=utf-8', body: FLOOR_HTML },
    [`${BENCH}/floor.js`]: { type: 'text/javascript', body: FLOOR_JS },
    [`${BENCH}/image.db`]: { type: 'application/octet-stream', body: image },
  };
  return {
    name: 'vexilor:startup-bench',
    configurePreviewServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? '').split('?')[0];
        if (path === `${BENCH}/vexilor-core.mjs`) {
          // The engine's loader as the page's build has it: the sources it was built from.
          const treeRoot = outDir ? resolve(outDir, '..') : root;
          res.setHeader('Content-Type', 'text/javascript');
          res.setHeader('Cache-Control', 'no-cache');
          res.end(readFileSync(resolve(treeRoot, 'app/generated/vexilor-core.mjs')));
          return;
        }
        const file = files[path];
        if (!file) return next();
        res.setHeader('Content-Type', file.type);
        res.setHeader('Cache-Control', 'no-cache');
        res.end(file.body);
      });
    },
  };
}

/** A build served by Vite's preview server with the project's configuration, the bench's files beside it. */
async function startBuildServer(outDir) {
  // Vite is the page's own dependency, installed under app/.
  const { preview } = await import('../app/node_modules/vite/dist/node/index.js');
  const server = await preview({
    configFile: resolve(root, 'app/vite.config.ts'),
    root: resolve(root, 'app'),
    logLevel: 'silent',
    plugins: [benchFiles(outDir)],
    ...(outDir ? { build: { outDir } } : {}),
    preview: { port: 0, host: '127.0.0.1', strictPort: false },
  });
  const address = server.httpServer.address();
  return { url: `http://127.0.0.1:${address.port}`, close: () => new Promise((r) => server.httpServer.close(r)) };
}

/**
 * A browser with its own empty profile. Requests beyond this machine fail at name resolution, not
 * through the automation's request interception: that would switch the browser's cache off, and a
 * reload would then fetch and compile the engine as if for the first time.
 */
async function startBrowser(profile = mkdtempSync(join(tmpdir(), 'vexilor-startup-'))) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: [...CHROMIUM_ARGS, '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1'],
    headless: true,
    viewport: { width: 1280, height: 800 },
  });
  return {
    context,
    /** The browser ended and started again on the same profile, as a user comes back another day. */
    restart: async () => {
      await context.close();
      return startBrowser(profile);
    },
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** A fresh profile that holds the image and nothing in its HTTP cache. */
async function profileWithImage(server) {
  const browser = await startBrowser();
  const page = await browser.context.newPage();
  // A public page: it opens no database, takes no tab lock and compiles no engine.
  await page.goto(`${server.url}/pomoc`);
  await page.evaluate(async (url) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    const dir = await navigator.storage.getDirectory();
    const stream = await (await dir.getFileHandle('vexilor.db', { create: true })).createWritable();
    await stream.write(bytes);
    await stream.close();
  }, `${BENCH}/image.db`);
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Network.clearBrowserCache');
  await page.close();
  return browser;
}

// In the page, before its own scripts: says on the console when the ready mark is set and, when asked,
// when the net worth is painted (the browser's paint time of its figure).
// Waiting for a console line costs the page nothing, where polling it from outside would run the
// automation's script on the page's thread in the middle of the start-up being measured.
const PROBE_LINE = 'vexilor:probe';
const PROBE = ({ line, readyMark, netWorth }) => {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) if (entry.name === readyMark) console.debug(`${line} ready`);
  }).observe({ type: 'mark' });
  const longTasks = [];
  globalThis.__benchLongTasks = longTasks;
  try {
    new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((t) => [t.startTime, t.duration]))).observe(
      { type: 'longtask' },
    );
  } catch {
    // No long-task timing in this browser.
  }
  if (!netWorth) return;
  // The figure's paint as the browser reports it (element timing); a task queued after the frame that
  // shows it could wait behind other work queued before it.
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.identifier !== netWorth || globalThis.__benchNetWorthAt !== undefined) continue;
      globalThis.__benchNetWorthAt = entry.renderTime || entry.loadTime;
      console.debug(`${line} net-worth`);
    }
  }).observe({ type: 'element', buffered: true });
};
function probed(page, what) {
  return page.waitForEvent('console', { predicate: (m) => m.text() === `${PROBE_LINE} ${what}`, timeout: 60000 });
}

// The page's own marks of its start-up parts, on the same clock (see app/src/boot/startupMarks.ts).
const MARKS = [
  'engine-compiled',
  'tab-lock',
  'storage-read',
  'engine-ready',
  'database-opened',
  'database-migrated',
  'app-rendered',
  'first-screen',
];

const PAGES = {
  app: { path: '/', readyMark: 'vexilor:first-screen' },
  floor: { path: `${BENCH}/floor`, readyMark: 'vexilor:floor-ready' },
};

/**
 * Waits for what `navigate` starts: the ready mark, and with `netWorth` the net worth painted.
 * Answers both moments after the navigation, the page's marks and its long tasks until then.
 */
async function timeStart(page, kind, netWorth, navigate) {
  const ready = probed(page, 'ready');
  const painted = netWorth ? probed(page, 'net-worth') : null;
  await navigate();
  await ready;
  await painted;
  return page.evaluate(
    ({ readyMark }) => {
      const marks = Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]));
      const end = Math.max(marks[readyMark], globalThis.__benchNetWorthAt ?? 0);
      const tasks = globalThis.__benchLongTasks.filter(([at]) => at < end);
      return {
        ready: marks[readyMark],
        netWorth: globalThis.__benchNetWorthAt,
        marks,
        longTasks: { count: tasks.length, ms: tasks.reduce((sum, [, d]) => sum + d, 0), longest: Math.max(0, ...tasks.map(([, d]) => d)) },
      };
    },
    { readyMark: PAGES[kind].readyMark },
  );
}

async function openPage(browser, kind, netWorth) {
  const page = await browser.context.newPage();
  await page.addInitScript(PROBE, { line: PROBE_LINE, readyMark: PAGES[kind].readyMark, netWorth: netWorth ? NET_WORTH : null });
  return page;
}

/** Once the page's saves have landed (the floor saves nothing), the same page reloaded. */
async function reload(page, kind, netWorth) {
  if (kind === 'app') await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  return timeStart(page, kind, netWorth, () => page.reload());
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

function median(values) {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.floor(sorted.length / 2)];
}

function summary(values) {
  const sorted = [...values].sort((x, y) => x - y);
  return `median ${median(values).toFixed(0).padStart(5)} ms  (${sorted[0].toFixed(0)}–${sorted.at(-1).toFixed(0)})`;
}

const CASES = ['empty', 'large', 'reload', 'returning'];

function results(label, server) {
  const figures = {};
  for (const c of CASES)
    figures[c] = { app: { ready: [], netWorth: [], longTasks: [], marks: {} }, floor: { ready: [], marks: {} } };
  return { label, server, figures };
}

function record(into, run) {
  into.ready.push(run.ready);
  if (run.netWorth !== undefined) into.netWorth?.push(run.netWorth);
  if (run.longTasks && into.longTasks) into.longTasks.push(run.longTasks);
  for (const name of MARKS) {
    const at = run.marks[`vexilor:${name}`];
    if (at !== undefined) (into.marks[name] ??= []).push(at);
  }
}

/** One round of one page kind: the empty profile, then the stored image fresh and reloaded. */
async function round(build, kind, saveRuns) {
  const { server, figures } = build;
  const empty = await startBrowser();
  try {
    const page = await openPage(empty, kind, false);
    record(figures.empty[kind], await timeStart(page, kind, false, () => page.goto(`${server.url}${PAGES[kind].path}`)));
  } finally {
    await empty.close();
  }
  let browser = await profileWithImage(server);
  try {
    const netWorth = kind === 'app';
    const url = `${server.url}${PAGES[kind].path}`;
    const page = await openPage(browser, kind, netWorth);
    record(figures.large[kind], await timeStart(page, kind, netWorth, () => page.goto(url)));
    record(figures.reload[kind], await reload(page, kind, netWorth));
    if (kind === 'app') await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
    // The engine's compiled code reaches the disk cache some seconds after it is compiled.
    await page.waitForTimeout(RESTART_AFTER_MS);
    browser = await browser.restart();
    const again = await openPage(browser, kind, netWorth);
    record(figures.returning[kind], await timeStart(again, kind, netWorth, () => again.goto(url)));
    if (saveRuns) return await timeSaves(again, saveRuns);
  } finally {
    await browser.close();
  }
  return null;
}

const builds = [results('', await startBuildServer(null))];
if (BEFORE_DIST) builds.unshift(results(`before (${BEFORE_DIST})`, await startBuildServer(resolve(BEFORE_DIST))));
let saves = null;
try {
  for (let i = 0; i < STARTS; i++) {
    for (const build of builds) {
      const kinds = i % 2 ? ['floor', 'app'] : ['app', 'floor'];
      for (const kind of kinds) {
        const last = i === STARTS - 1 && build === builds.at(-1) && kind === 'app';
        const saved = await round(build, kind, last ? SAVES : 0);
        if (saved) saves = saved;
      }
    }
  }
} finally {
  for (const build of builds) await build.server.close();
}

const CASE_NAMES = {
  empty: 'empty profile',
  large: 'large image, fresh profile',
  reload: 'large image, reload',
  returning: 'large image, browser started again',
};
console.log(
  `Chromium on localhost, ${cpus().length} cores (${cpus()[0]?.model.trim()}), load average ${loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')}`,
);
console.log(`large image ${(image.length / 1048576).toFixed(1)} MiB: a returning user's (${portfolioPath}, terms accepted)`);
for (const { label, figures } of builds) {
  if (builds.length > 1) console.log(label || 'this build');
  for (const c of CASES) {
    const { app, floor } = figures[c];
    const floorMs = median(floor.ready);
    console.log(`${CASE_NAMES[c]}  (floor ${summary(floor.ready)})`);
    // The aims: the first screen within 1.5 times its floor, the net worth within twice it.
    const ratio = (values, limit) => {
      const times = median(values) / floorMs;
      return `${times.toFixed(2)}× floor (${aim(times, limit, '×')})`;
    };
    console.log(`  first screen painted     ${summary(app.ready)}   ${ratio(app.ready, 1.5)}`);
    if (app.netWorth.length) console.log(`  net worth painted        ${summary(app.netWorth)}   ${ratio(app.netWorth, 2)}`);
    if (app.longTasks.length) {
      const longest = median(app.longTasks.map((t) => t.longest));
      const total = median(app.longTasks.map((t) => t.ms));
      console.log(`  long tasks until then    median ${total.toFixed(0)} ms in all, the longest ${longest.toFixed(0)} ms`);
    }
    if (c === 'empty') continue;
    console.log('  parts (median moment after navigation), page | floor:');
    for (const name of MARKS)
      if (app.marks[name]) console.log(`    ${name.padEnd(18)} ${summary(app.marks[name])}`);
    console.log(`    ${'floor-ready'.padEnd(18)} ${summary(floor.ready)}`);
  }
}
console.log(`flushSave of the large image    ${summary(saves.save)}   (${(saves.size / 1048576).toFixed(1)} MiB)`);
console.log(`plain OPFS write, same bytes    ${summary(saves.plain)}`);
if (saves.status !== 'ok') throw new Error(`the saves ended with the status ${saves.status}`);
