// The page's longest task during each long user action, read from Chromium's long-task records, with
// the background engine (a worker, as the page runs) beside the same page without workers (every job
// on the page's thread, as before), alternating in the same run. Each action is driven as a user does
// it: a 10 MB transactions file picked, previewed and imported; a 30 MB JSON backup picked (checked) and
// restored; the same backup encrypted, decrypted and restored; a price-history file (60 instruments ×
// 20 years of daily closes, 9.4 MB) picked on the price settings and saved; the demo opened. Also the
// time from the action to its answer on the screen, and whether its progress text was painted.
//
// The exports: the transactions file of a database holding that transactions file; of a database
// holding that backup, the backup saved plain, the protection switched on, the backup saved encrypted
// with the master password, and the save of the sealed database after a change.
//
// The history synchronisation: a portfolio of 60 instruments bought 10 to 20 years ago in PLN, USD and
// EUR, priced by a published spreadsheet (month- and year-end closes in its history tabs) and by an
// address answering daily closes per ticker; local stand-ins answer for the spreadsheet service and
// NBP. Measured from the moment the services answer (the dashboard, which asks for the history, has
// made its first computations by then) until every series is stored, and 3 s beyond.
//
// `--memory`: a 90 MB JSON backup picked, checked and restored on the data screen instead, with the
// renderer's resident memory (page, workers, WebAssembly memories) sampled throughout.
//
//   node scripts/page-longtask-bench.mjs [--rounds 2] [--csv-mb 10] [--backup-mb 30] [--parts files,exports,sync]
//     [--history-assets 60] [--history-years 20]
//   node scripts/page-longtask-bench.mjs --memory [--rounds 2] [--memory-backup-mb 90]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { forwardHost, PAINT_PROBE, startBrowser, startServer, waitForApp } from '../app/e2e/harness.mjs';
import { startFakeNbp } from '../app/tests/fakes/nbp-server.mjs';
import { GIDS, historyTab, KEY, pricesTab, startFakeSheets } from '../app/tests/fakes/sheets-server.mjs';
import { backupText, csvText, priceHistoryText } from './bench-inputs.mjs';
import { loadWasmCore } from './wasm-core.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return Number(at >= 0 ? argv[at + 1] : fallback);
};
const ROUNDS = option('--rounds', 2);
// `files`: the file actions and the demo; `exports`: the exports of a database holding the backup;
// `sync`: the history synchronisation. `--memory` runs only the memory of a large backup's restore instead.
const PARTS = (argv.includes('--parts') ? argv[argv.indexOf('--parts') + 1] : 'files,exports,sync').split(',');
const MEMORY = argv.includes('--memory');
const MEMORY_BACKUP_MB = option('--memory-backup-mb', 90);
const CSV_MB = option('--csv-mb', 10);
const BACKUP_MB = option('--backup-mb', 30);
const HISTORY_ASSETS = option('--history-assets', 60);
const HISTORY_YEARS = option('--history-years', 20);
const MB = 1_000_000;
const PASSWORD = 'Bench-hasło-123';
const root = resolve(import.meta.dirname, '..');
const files = mkdtempSync(join(tmpdir(), 'vexilor-longtask-'));

// Every long task of the page from its start.
const LONG_TASKS = () => {
  globalThis.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) globalThis.__longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
};
const PROGRESS = ['Analizowanie…', 'Importowanie…', 'Przywracanie…', 'Odszyfrowywanie…'];
const NO_WORKERS = () => {
  delete globalThis.Worker;
};

/** A backup the core built of a fresh database, parsed: the accounts and settings the bench's backups start from. */
async function freshBackup() {
  const core = await loadWasmCore();
  core.take(core.m._vx_open(0, 0));
  core.call('db.migrate', {});
  core.call('db.ensureDefaultAccount', { now: Date.now() });
  return JSON.parse(core.call('backup.build', { now: Date.now() }).text);
}

async function inputs() {
  const base = await freshBackup();
  const csv = join(files, 'transakcje.csv');
  writeFileSync(csv, csvText(CSV_MB * MB));
  const backup = join(files, 'kopia.json');
  writeFileSync(backup, backupText(base, BACKUP_MB * MB, Date.now()));
  const encrypted = join(files, 'kopia-zaszyfrowana.json');
  execFileSync('python3', [
    resolve(root, 'app/tests/crosscheck/backup.py'), 'encrypt', backup, encrypted, '--password', 'env:BENCH_PASSWORD',
  ], { env: { ...process.env, BENCH_PASSWORD: PASSWORD } });
  const history = join(files, 'historia.csv');
  writeFileSync(history, priceHistoryText(HISTORY_ASSETS, HISTORY_YEARS));
  return { csv, backup, encrypted, history };
}

/**
 * Runs `act` and waits for `done`; the longest task, the tasks' sum and the wall time in between. An
 * act that navigates ends on a new document, whose clock starts at that navigation: it is timed from 0
 * of that clock, not from a moment of the page it left.
 */
async function measured(page, act, done, settleMs = 0, { navigates = false } = {}) {
  const from = navigates ? 0 : await page.evaluate(() => performance.now());
  await act();
  await done();
  const doneAt = await page.evaluate(() => performance.now());
  if (settleMs) await page.waitForTimeout(settleMs);
  return page.evaluate(([start, doneAt]) => {
    const end = performance.now();
    const tasks = globalThis.__longTasks.filter((t) => t.start + t.duration > start && t.start < end);
    return {
      longest: Math.max(0, ...tasks.map((t) => t.duration)),
      blocked: tasks.reduce((sum, t) => sum + t.duration, 0),
      wall: doneAt - start,
      painted: { ...(globalThis.__painted ?? {}) },
    };
  }, [from, doneAt]);
}

async function round(server, files, mode) {
  const browser = await startBrowser();
  const results = {};
  try {
    if (mode === 'page') await browser.context.addInitScript(NO_WORKERS);
    await browser.context.addInitScript(LONG_TASKS);
    await browser.context.addInitScript(PAINT_PROBE, PROGRESS);
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.getByTestId('import-pick').waitFor();
    const input = page.getByTestId('import-file-input');
    const note = page.getByTestId('import-notice');
    const timeout = 600_000;

    results['CSV preview'] = await measured(
      page,
      () => input.setInputFiles(files.csv),
      () => page.getByTestId('csv-preview').waitFor({ timeout }),
    );
    results['CSV import'] = await measured(
      page,
      () => page.getByTestId('csv-append').click(),
      () => note.getByText('Zaimportowano', { exact: false }).waitFor({ timeout }),
    );
    results['backup check'] = await measured(
      page,
      () => input.setInputFiles(files.backup),
      () => page.getByRole('button', { name: 'Tak, przywróć kopię' }).waitFor({ timeout }),
    );
    results['backup restore'] = await measured(
      page,
      () => page.getByRole('button', { name: 'Tak, przywróć kopię' }).click(),
      () => page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor({ timeout }),
    );
    await input.setInputFiles(files.encrypted);
    await page.getByLabel('Hasło główne tej kopii').fill(PASSWORD);
    results['encrypted backup: decrypt and check'] = await measured(
      page,
      () => page.getByRole('button', { name: 'Odszyfruj' }).click(),
      () => page.getByRole('button', { name: 'Tak, przywróć kopię' }).waitFor({ timeout }),
    );
    results['encrypted backup: restore'] = await measured(
      page,
      () => page.getByRole('button', { name: 'Tak, przywróć kopię' }).click(),
      () => page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor({ timeout }),
    );

    // The price-history file of the price settings, picked and saved as a user does; its tickers are
    // the restored backup's instruments.
    await page.goto(`${server.url}/settings/ceny`);
    await waitForApp(page);
    await page.getByRole('button', { name: 'Importuj historię z CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import historii cen' });
    results['price history: pick to preview'] = await measured(
      page,
      async () => {
        const [chooser] = await Promise.all([
          page.waitForEvent('filechooser'),
          dialog.getByRole('button', { name: 'Wybierz plik CSV' }).click(),
        ]);
        await chooser.setFiles(files.history);
      },
      () => dialog.getByTestId('price-history-preview').waitFor({ timeout }),
    );
    results['price history: save'] = await measured(
      page,
      () => dialog.getByRole('button', { name: 'Zapisz' }).click(),
      () => dialog.getByText('Zapisano wierszy historii:', { exact: false }).waitFor({ timeout }),
    );
    await page.close();

    const demo = await browser.context.newPage();
    results['demo: start to dashboard'] = await measured(
      demo,
      () => demo.goto(`${server.url}/demo`),
      () => demo.waitForFunction(() => globalThis.dbReady === true, null, { timeout }),
      0,
      { navigates: true },
    );
  } finally {
    await browser.close();
  }
  return results;
}


/** Clicks `click` and answers the download's suggested name and size once the file is written. */
async function downloaded(page, click, timeout) {
  const [file] = await Promise.all([page.waitForEvent('download', { timeout }), click()]);
  const path = join(files, `export-${Date.now()}-${file.suggestedFilename()}`);
  await file.saveAs(path);
  const size = statSync(path).size;
  rmSync(path, { force: true });
  return { name: file.suggestedFilename(), size };
}

/**
 * The exports: the transactions file of a database holding the 10 MB transactions file (imported
 * first, not measured); then of a database holding the 30 MB backup (restored, not measured) the plain
 * backup, protection switched on, the backup encrypted with the master password and a save of the
 * sealed image after one change.
 */
async function exportsRound(server, files, mode) {
  const browser = await startBrowser();
  const results = {};
  try {
    if (mode === 'page') await browser.context.addInitScript(NO_WORKERS);
    await browser.context.addInitScript(LONG_TASKS);
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.getByTestId('import-pick').waitFor();
    const timeout = 600_000;
    let file;
    // The transactions file imported, then exported again.
    await page.getByTestId('import-file-input').setInputFiles(files.csv);
    await page.getByTestId('csv-append').click({ timeout });
    await page.getByTestId('import-notice').getByText('Zaimportowano', { exact: false }).waitFor({ timeout });
    await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
    await page.waitForTimeout(1000);
    results['transactions file export'] = await measured(
      page,
      async () => (file = await downloaded(page, () => page.getByTestId('export-csv').click(), timeout)),
      () => page.getByTestId('export-csv').and(page.locator(':enabled')).waitFor({ timeout }),
    );
    results['transactions file export'].file = file;

    await page.getByTestId('import-file-input').setInputFiles(files.backup);
    await page.getByRole('button', { name: 'Tak, przywróć kopię' }).click({ timeout });
    await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor({ timeout });
    await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
    await page.waitForTimeout(1000);

    const backupExport = async () => {
      await page.getByTestId('export-json').click();
      const dialog = page.getByTestId('backup-export-dialog');
      await dialog.waitFor();
      return dialog;
    };
    let dialog = await backupExport();
    results['backup export'] = await measured(
      page,
      async () => (file = await downloaded(page, () => dialog.getByTestId('backup-export-submit').click(), timeout)),
      () => dialog.waitFor({ state: 'detached', timeout }),
    );
    results['backup export'].file = file;

    // Protection switched on: the database is stored sealed at once.
    results['protection on'] = await measured(
      page,
      () =>
        page.evaluate(async (password) => {
          const a = globalThis.__vexilorAutomation;
          await a.enableProtection({ password, recoveryKey: crypto.getRandomValues(new Uint8Array(20)) });
          await a.flushSave();
        }, PASSWORD),
      () => Promise.resolve(),
    );
    await page.waitForTimeout(1000);
    dialog = await backupExport();
    await dialog.getByLabel('Hasło główne').fill(PASSWORD);
    results['encrypted backup export'] = await measured(
      page,
      async () => (file = await downloaded(page, () => dialog.getByTestId('backup-export-submit').click(), timeout)),
      () => dialog.waitFor({ state: 'detached', timeout }),
    );
    results['encrypted backup export'].file = file;
    await page.waitForTimeout(1000);
    // One change, then its save (sealed with the master key) as the page makes it after a second of quiet.
    results['protected save after a change'] = await measured(
      page,
      () =>
        page.evaluate(async () => {
          const a = globalThis.__vexilorAutomation;
          await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Po zmianie' }));
        }),
      () =>
        page.evaluate(async () => {
          await new Promise((resolve) => setTimeout(resolve, 1500));
          await globalThis.__vexilorAutomation.flushSave();
        }),
    );
  } finally {
    await browser.close();
  }
  return results;
}

// The history synchronisation's reference portfolio: 60 instruments bought 10 to 20 years ago, in PLN,
// USD and EUR; the stocks priced by a published spreadsheet with history tabs (month-end and year-end
// closes), the ETFs by an address answering a CSV of daily closes per ticker and range.
const SYNC_ASSETS = 60;
// Within the page's time limit of a request (10 s).
const DASHBOARD_FIRST_MS = 5000;
const DAY = 86_400_000;
const dayText = (ms) => new Date(ms).toISOString().slice(0, 10);
const isWeekday = (ms) => ![0, 6].includes(new Date(ms).getUTCDay());
const syncAssets = Array.from({ length: SYNC_ASSETS }, (_, i) => ({
  ticker: i % 2 ? `ETF${i}` : `AKC${i}`,
  type: i % 2 ? 'ETF' : 'STOCK',
  currency: ['PLN', 'USD', 'EUR'][i % 3],
  since: Date.UTC(2006 + (i % 11), i % 12, 5),
}));

/** The stand-ins for NBP and the spreadsheet service, holding what the portfolio needs up to today. */
async function startStandIns() {
  const nbp = await startFakeNbp();
  const today = Date.now();
  for (const [code, base] of [['USD', 3.5], ['EUR', 4.2]]) {
    const days = new Map();
    for (let ms = Date.UTC(2005, 11, 1), i = 0; ms <= today; ms += DAY, i++)
      if (isWeekday(ms)) days.set(dayText(ms), Math.round((base + ((i * 37) % 101) / 1000) * 10_000) / 10_000);
    nbp.rates.set(code, days);
  }
  const sheets = await startFakeSheets();
  const months = [];
  const years = [];
  const daily = new Map();
  for (const asset of syncAssets) {
    const close = (i) => (50 + (i % 97) / 4).toFixed(2);
    if (asset.type === 'STOCK') {
      for (let y = 2005; y <= 2025; y++) years.push([asset.ticker, `${y}-12-31`, close(y), '', '', asset.currency]);
      for (let m = 0; Date.UTC(2005, m + 1, 0) < today - 31 * DAY; m++)
        months.push([asset.ticker, dayText(Date.UTC(2005, m + 1, 0)), close(m), '', '', asset.currency]);
    } else {
      const rows = [];
      for (let ms = Date.UTC(2005, 11, 1), i = 0; ms < today; ms += DAY, i++)
        if (isWeekday(ms)) rows.push({ date: dayText(ms), close: Number(close(i)), currency: asset.currency });
      daily.set(asset.ticker, rows);
    }
  }
  sheets.quotes = daily;
  sheets.tabs.set(GIDS.historia_mies, historyTab('historia_mies', months));
  sheets.tabs.set(GIDS.historia_rok, historyTab('historia_rok', years));
  sheets.prices = pricesTab(
    syncAssets.filter((a) => a.type === 'STOCK').map((a) => [a.ticker, '61,25', a.currency, dayText(today - DAY)]),
  );
  return { nbp, sheets, close: () => Promise.all([nbp.close(), sheets.close()]) };
}

/** The portfolio and its two price sources, written as the page writes them. */
const SEED_PORTFOLIO = async ({ assets, key, documentHost }) => {
  const a = globalThis.__vexilorAutomation;
  const now = Date.now();
  await a.relataMutate((db) => {
    const accounts = {};
    for (const currency of ['PLN', 'USD', 'EUR'])
      accounts[currency] = db.insert(a.schema.accounts, { name: `Konto ${currency}`, institution: 'Bank', type: 'REGULAR', currency });
    for (const item of assets) {
      const asset = db.insert(a.schema.assets, { ticker: item.ticker, name: item.ticker, type: item.type, metadata: { currency: item.currency } });
      for (const [back, quantity] of [[0, 10], [5 * 365, 4]])
        db.insert(a.schema.transactions, {
          assetId: asset.id, accountId: accounts[item.currency].id, type: 'BUY', date: item.since + back * 86_400_000,
          quantity, price: 50, currency: item.currency,
        });
    }
    const common = { apiKey: '', headers: null, factor: '1', tickerMap: {}, minRefreshMinutes: 60 };
    db.call('ownSource.save', {
      payload: {
        ...common, name: 'Arkusz', kind: 'sheet', decimalSeparator: ',', assetTypes: ['STOCK'],
        urlTemplate: `https://${documentHost}/spreadsheets/d/e/${key}/pub?gid=101&single=true&output=csv`,
        mapping: {
          tickerColumn: 'Ticker', priceColumn: 'Cena', currencyColumn: 'Waluta', dateColumn: 'Data', delimiter: ',',
          sheet: { key, roles: { ceny: '101', katalog: '202', historia_mies: '303', historia_rok: '404' }, version: 1 },
        },
      },
      now, sheetsHost: documentHost,
    });
    db.call('ownSource.save', {
      payload: {
        ...common, name: 'Notowania', kind: 'csv', decimalSeparator: '.', assetTypes: ['ETF'],
        urlTemplate: `https://${documentHost}/api/csv/{TICKER}?from={FROM}&to={TO}`,
        mapping: { priceColumn: 'close', dateColumn: 'date', currencyColumn: 'currency', delimiter: ',', hasHeader: true },
      },
      now, sheetsHost: documentHost,
    });
  });
  await a.flushSave();
};

/** Whether every needed series has its coverage or its failure, and every sheet its history tabs read. */
const SYNC_SETTLED = () => {
  const a = globalThis.__vexilorAutomation;
  const now = Date.now();
  const db = a.getRelataDb();
  const { series } = db.call('history.syncState', { now, localOffsetMinutes: -new Date(now).getTimezoneOffset() });
  const open = series.filter((s) => !s.row || (s.row.coveredTo < s.neededTo && !s.row.lastError));
  const sheetsRead = db.call('prices.loadSources').every((s) => s.kind !== 'sheet' || s.historyReadAt);
  if (open.length > 0 || !sheetsRead) return false;
  return {
    series: series.length,
    failed: series.filter((s) => s.row?.lastError).map((s) => `${s.seriesKey}: ${s.row.lastError}`),
    prices: db.count(a.schema.priceHistory),
    rates: db.count(a.schema.fxHistory),
  };
};

/** The history synchronisation of the reference portfolio, started by opening the dashboard. */
async function syncRound(server, standIns, mode) {
  const browser = await startBrowser();
  try {
    if (mode === 'page') await browser.context.addInitScript(NO_WORKERS);
    await browser.context.addInitScript(LONG_TASKS);
    // The services answer once the dashboard has made its first computations, which are not the
    // synchronisation's (they wait for nothing but the prices of the day).
    let answer;
    const open = new Promise((resolve) => (answer = resolve));
    await forwardHost(browser.context, 'docs.google.com', standIns.sheets.origin, open);
    await forwardHost(browser.context, 'api.nbp.pl', standIns.nbp.origin, open);
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.evaluate(SEED_PORTFOLIO, { assets: syncAssets, key: KEY, documentHost: 'docs.google.com' });
    const before = standIns.nbp.requests.length + standIns.sheets.requests.length;
    await page.getByRole('link', { name: 'Dashboard' }).first().click();
    await page.waitForTimeout(DASHBOARD_FIRST_MS);
    let settled;
    const result = await measured(
      page,
      () => answer(),
      async () => {
        settled = await (await page.waitForFunction(SYNC_SETTLED, null, { timeout: 600_000, polling: 500 })).jsonValue();
      },
      // The screens' recomputation after the last write and the save after it.
      3000,
    );
    result.settled = { ...settled, requests: standIns.nbp.requests.length + standIns.sheets.requests.length - before };
    return result;
  } finally {
    await browser.close();
  }
}

/** The resident memory (bytes) now and at its highest of each of the browser's renderer processes. */
function rendererMemory(profile) {
  const processes = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      // A zygote's child has its whole command line rewritten as one text.
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').split(' ');
      const parent = Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      processes.push({ pid: Number(pid), parent, cmdline });
    } catch {
      // A process that ended while listed.
    }
  }
  const root = processes.find((p) => p.cmdline.includes(`--user-data-dir=${profile}`) && !p.cmdline.some((a) => a.startsWith('--type=')));
  if (!root) return [];
  const family = new Set([root.pid]);
  for (let grown = true; grown; ) {
    grown = false;
    for (const p of processes)
      if (!family.has(p.pid) && family.has(p.parent)) {
        family.add(p.pid);
        grown = true;
      }
  }
  return processes
    .filter((p) => family.has(p.pid) && p.cmdline.includes('--type=renderer'))
    .map((p) => {
      try {
        const status = readFileSync(`/proc/${p.pid}/status`, 'utf8');
        const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0) * 1024;
        return { pid: p.pid, rss: kb('VmRSS'), peak: kb('VmHWM') };
      } catch {
        return { pid: p.pid, rss: 0, peak: 0 };
      }
    });
}

/**
 * A large JSON backup picked, checked and restored on the data screen, with the page's memory sampled
 * throughout: the renderer's resident memory (the page's heap, the engines' WebAssembly memories, the
 * workers', the file's text) from /proc, and the page thread's JavaScript heap through the browser.
 */
async function memoryRound(server, backup) {
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.getByTestId('import-pick').waitFor();
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const heap = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
    await page.waitForTimeout(2000);
    const rss = () => rendererMemory(browser.profile).reduce((sum, p) => sum + p.rss, 0);
    const baseline = { rss: rss(), heap: await heap() };
    // The highest resident memory while the file is checked, and while it is restored.
    const peaks = { check: 0, restore: 0 };
    let phase = 'check';
    let sampling = true;
    let heapPeak = baseline.heap;
    const sampler = (async () => {
      while (sampling) {
        peaks[phase] = Math.max(peaks[phase], rss());
        heapPeak = Math.max(heapPeak, await heap().catch(() => 0));
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
    })();
    const started = performance.now();
    await page.getByTestId('import-file-input').setInputFiles(backup);
    const restore = page.getByRole('button', { name: 'Tak, przywróć kopię' });
    await restore.waitFor({ timeout: 900_000 });
    const checked = performance.now();
    phase = 'restore';
    await restore.click();
    await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor({ timeout: 900_000 });
    const restored = performance.now();
    await page.waitForTimeout(1500);
    sampling = false;
    await sampler;
    return {
      baseline,
      peaks,
      peak: { rss: Math.max(peaks.check, peaks.restore), heap: heapPeak },
      after: { rss: rss(), heap: await heap() },
      check: checked - started,
      restore: restored - checked,
    };
  } finally {
    await browser.close();
  }
}

async function memoryBench(server) {
  const base = await freshBackup();
  const backup = join(files, 'kopia-duza.json');
  writeFileSync(backup, backupText(base, MEMORY_BACKUP_MB * MB, Date.now()));
  const size = statSync(backup).size;
  const MiB = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;
  const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
  console.log(`Memory of a backup's restore: ${MiB(size)} JSON file, Chromium headless; ${cpus().length} cores, load ${load()}`);
  const runs = [];
  for (let r = 0; r < ROUNDS; r++) {
    const run = await memoryRound(server, backup);
    runs.push(run);
    console.log(
      `round ${r + 1}: renderer resident ${MiB(run.baseline.rss)} before, highest ${MiB(run.peak.rss)} ` +
        `(${MiB(run.peaks.check)} while checked, ${MiB(run.peaks.restore)} while restored) ` +
        `(${(run.peak.rss / size).toFixed(2)}× the file; ${((run.peak.rss - run.baseline.rss) / size).toFixed(2)}× above ` +
        `the page before), ${MiB(run.after.rss)} after; page thread's JS heap ${MiB(run.baseline.heap)} → highest ` +
        `${MiB(run.peak.heap)}; check ${(run.check / 1000).toFixed(1)} s, restore ${(run.restore / 1000).toFixed(1)} s`,
    );
  }
  const median = (t) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)];
  const ratios = runs.map((run) => (run.peak.rss - run.baseline.rss) / size);
  console.log(
    `highest resident memory above the page before, in file sizes: median ${median(ratios).toFixed(2)} ` +
      `(${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}); load after: ${load()}`,
  );
}

async function longTaskBench(server, standIns) {
  const made = PARTS.includes('files') || PARTS.includes('exports') ? await inputs() : null;
  console.log(
    `The page's longest task per action, Chromium headless on localhost; ${cpus().length} cores, load ` +
      `${loadavg().map((x) => x.toFixed(1)).join(' ')}; files of ${CSV_MB} MB (CSV), ${BACKUP_MB} MB (backup), ` +
      `${HISTORY_ASSETS} instruments × ${HISTORY_YEARS} years of daily closes (price history)`,
  );
  const runOne = async (mode) => ({
    ...(made && PARTS.includes('files') ? await round(server, made, mode) : {}),
    ...(made && PARTS.includes('exports') ? await exportsRound(server, made, mode) : {}),
    ...(standIns ? { 'history synchronisation': await syncRound(server, standIns, mode) } : {}),
  });
  const all = { worker: [], page: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const mode of r % 2 ? ['page', 'worker'] : ['worker', 'page']) all[mode].push(await runOne(mode));
  }
  const median = (t) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)];
  const range = (t) => `${Math.min(...t).toFixed(0)}–${Math.max(...t).toFixed(0)}`;
  console.log(
    'action | background engine: longest task, blocked in all, wall (ms) | page engine: the same ' +
      '(aim: the longest task under 200 ms)',
  );
  for (const action of Object.keys(all.worker[0])) {
    const row = (mode) => {
      const runs = all[mode].map((r) => r[action]);
      const longest = runs.map((r) => r.longest);
      return (
        `${median(longest).toFixed(0)} (${range(longest)}), ${median(runs.map((r) => r.blocked)).toFixed(0)}, ` +
        `${median(runs.map((r) => r.wall)).toFixed(0)}`
      );
    };
    console.log(`${action} | ${row('worker')} | ${row('page')}`);
  }
  if (made && PARTS.includes('files')) {
    const painted = Object.keys(all.worker.at(-1)['backup restore'].painted);
    console.log(`progress texts painted with the background engine: ${painted.join(', ') || 'none'}`);
  }
  if (made && PARTS.includes('exports')) {
    const last = all.worker.at(-1);
    const files = ['transactions file export', 'backup export', 'encrypted backup export'].map((action) => {
      const { name, size } = last[action].file;
      return `${name} ${(size / MB).toFixed(1)} MB`;
    });
    console.log(`files written: ${files.join(', ')}`);
  }
  if (standIns) {
    const { series, failed, prices, rates, requests } = all.worker.at(-1)['history synchronisation'].settled;
    console.log(
      `history synchronisation: ${series} series, ${prices} closes and ${rates} rates stored, ${requests} requests` +
        (failed.length ? `; failed: ${failed.join('; ')}` : ''),
    );
  }
  console.log(`load after: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
}

const server = await startServer();
const standIns = PARTS.includes('sync') && !MEMORY ? await startStandIns() : null;
try {
  if (MEMORY) await memoryBench(server);
  else await longTaskBench(server, standIns);
} finally {
  await server.close();
  await standIns?.close();
  rmSync(files, { recursive: true, force: true });
}
