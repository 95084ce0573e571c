// The page's longest task during each long user action, read from Chromium's long-task records, with
// the background engine (a worker, as the page runs) beside the same page without workers (every job
// on the page's thread, as before), alternating in the same run. Each action is driven as a user does
// it: a 10 MB transactions file picked, previewed and imported; a 30 MB JSON backup picked (checked) and
// restored; the same backup encrypted, decrypted and restored; the demo opened. Also the time from the
// action to its answer on the screen, and whether its progress text was painted.
//
//   node scripts/page-longtask-bench.mjs [--rounds 2] [--csv-mb 10] [--backup-mb 30]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { PAINT_PROBE, startBrowser, startServer, waitForApp } from '../app/e2e/harness.mjs';
import { backupText, csvText } from './bench-inputs.mjs';
import { loadWasmCore } from './wasm-core.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return Number(at >= 0 ? argv[at + 1] : fallback);
};
const ROUNDS = option('--rounds', 2);
const CSV_MB = option('--csv-mb', 10);
const BACKUP_MB = option('--backup-mb', 30);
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

async function inputs() {
  const core = await loadWasmCore();
  core.take(core.m._vx_open(0, 0));
  core.call('db.migrate', {});
  core.call('db.ensureDefaultAccount', { now: Date.now() });
  const base = JSON.parse(core.call('backup.build', { now: Date.now() }).text);
  const csv = join(files, 'transakcje.csv');
  writeFileSync(csv, csvText(CSV_MB * MB));
  const backup = join(files, 'kopia.json');
  writeFileSync(backup, backupText(base, BACKUP_MB * MB, Date.now()));
  const encrypted = join(files, 'kopia-zaszyfrowana.json');
  execFileSync('python3', [
    resolve(root, 'app/tests/crosscheck/backup.py'), 'encrypt', backup, encrypted, '--password', 'env:BENCH_PASSWORD',
  ], { env: { ...process.env, BENCH_PASSWORD: PASSWORD } });
  return { csv, backup, encrypted };
}

/** Runs `act` and waits for `done`; the longest task, the tasks' sum and the wall time in between. */
async function measured(page, act, done) {
  const from = await page.evaluate(() => performance.now());
  await act();
  await done();
  return page.evaluate((start) => {
    const end = performance.now();
    const tasks = globalThis.__longTasks.filter((t) => t.start + t.duration > start && t.start < end);
    return {
      longest: Math.max(0, ...tasks.map((t) => t.duration)),
      blocked: tasks.reduce((sum, t) => sum + t.duration, 0),
      wall: end - start,
      painted: { ...globalThis.__painted },
    };
  }, from);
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
    await page.close();

    const demo = await browser.context.newPage();
    results['demo: start to dashboard'] = await measured(
      demo,
      () => demo.goto(`${server.url}/demo`),
      () => demo.waitForFunction(() => globalThis.dbReady === true, null, { timeout }),
    );
  } finally {
    await browser.close();
  }
  return results;
}

const server = await startServer();
try {
  const made = await inputs();
  console.log(
    `The page's longest task per action, Chromium headless on localhost; ${cpus().length} cores, load ` +
      `${loadavg().map((x) => x.toFixed(1)).join(' ')}; files of ${CSV_MB} MB (CSV) and ${BACKUP_MB} MB (backup)`,
  );
  const all = { worker: [], page: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const mode of r % 2 ? ['page', 'worker'] : ['worker', 'page']) all[mode].push(await round(server, made, mode));
  }
  const median = (t) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)];
  const range = (t) => `${Math.min(...t).toFixed(0)}–${Math.max(...t).toFixed(0)}`;
  console.log('action | background engine: longest task, blocked in all, wall (ms) | page engine: the same');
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
  const painted = Object.keys(all.worker.at(-1)['backup restore'].painted);
  console.log(`progress texts painted with the background engine: ${painted.join(', ') || 'none'}`);
  console.log(`load after: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
} finally {
  await server.close();
  rmSync(files, { recursive: true, force: true });
}
