// Work that reaches the background engine from two sides at once: the history synchronisation that
// runs by itself, and a file the user brings in. Each job has the engine to itself in turn; one ending
// (and letting its file go) must not take the engine from the job after it.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { csvText } from '../../scripts/bench-inputs.mjs';
import { KEY, startFakeSheets } from '../tests/fakes/sheets-server.mjs';
import { shareBrowser, waitForApp } from './harness.mjs';

const DOCUMENT_HOST = 'docs.google.com';
const HISTORY_GIDS = ['303', '404'];
let server;
let browser;
let sheets;

shareBrowser((started) => {
  ({ server, browser } = started);
});
before(async () => {
  sheets = await startFakeSheets();
});
after(() => sheets?.close());

/** In-app navigation, as a link does: the page, and the work it has under way, live on. */
async function goInApp(page, path) {
  await page.evaluate((to) => {
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

const isSheets = (url) => url.hostname === DOCUMENT_HOST;

/** The spreadsheet service's answers come from the fake; its history tabs only once `open` resolves. */
async function serveSheets(context, open) {
  await context.route(
    isSheets,
    async (route) => {
      let target = new URL(route.request().url());
      if (HISTORY_GIDS.includes(target.searchParams.get('gid') ?? '')) await open;
      let response;
      for (let hop = 0; hop < 3; hop++) {
        response = await fetch(`${sheets.origin}${target.pathname}${target.search}`, { redirect: 'manual' });
        const location = response.headers.get('location');
        if (response.status < 300 || response.status > 399 || !location) break;
        target = new URL(location);
      }
      await route.fulfill({
        status: response.status,
        headers: { 'content-type': 'text/csv', 'access-control-allow-origin': '*' },
        body: Buffer.from(await response.arrayBuffer()),
      });
    },
  );
}

test('the history tabs of a sheet, read while a transactions file is imported, are stored once the import has let its file go', async () => {
  const file = join(tmpdir(), `transakcje-${process.pid}.csv`);
  // Large enough that the import takes its while on the background engine.
  writeFileSync(file, csvText(1_000_000));
  let release;
  await serveSheets(browser.context, new Promise((resolve) => (release = resolve)));
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.evaluate(
      async ({ key, host }) => {
        const a = globalThis.__vexilorAutomation;
        const now = Date.now();
        await a.relataMutate((db) => {
          const account = db.insert(a.schema.accounts, { name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
          const asset = db.insert(a.schema.assets, { ticker: 'ACME', name: 'ACME', type: 'STOCK', metadata: { currency: 'PLN' } });
          db.insert(a.schema.transactions, {
            assetId: asset.id, accountId: account.id, type: 'BUY', date: Date.UTC(2025, 5, 2), quantity: 1, price: 10, currency: 'PLN',
          });
          db.call('ownSource.save', {
            payload: {
              name: 'Arkusz', kind: 'sheet', apiKey: '', headers: null, factor: '1', tickerMap: {}, minRefreshMinutes: 60,
              decimalSeparator: ',', assetTypes: ['STOCK'],
              urlTemplate: `https://${host}/spreadsheets/d/e/${key}/pub?gid=101&single=true&output=csv`,
              mapping: {
                tickerColumn: 'Ticker', priceColumn: 'Cena', currencyColumn: 'Waluta', dateColumn: 'Data', delimiter: ',',
                sheet: { key, roles: { ceny: '101', katalog: '202', historia_mies: '303', historia_rok: '404' }, version: 1 },
              },
            },
            now,
            sheetsHost: host,
          });
        });
      },
      { key: KEY, host: DOCUMENT_HOST },
    );

    // The dashboard's returns start the synchronisation, which asks for the sheet's history tabs.
    const asked = page.waitForRequest((request) => request.url().includes('gid=303'));
    await goInApp(page, '/');
    await asked;
    await goInApp(page, '/settings/dane');
    await page.getByTestId('import-file-input').setInputFiles(file);
    await page.getByTestId('csv-append').click();
    // The tabs come in while the import runs: their reading waits for it, then takes the engine.
    release();
    await page.getByTestId('import-notice').waitFor({ timeout: 60_000 });
    await page.waitForFunction(
      () => globalThis.__vexilorAutomation.getRelataDb().call('prices.loadSources').some((source) => source.historyReadAt),
      null,
      { timeout: 30_000 },
    );
    // The year-end close of the history tab, before the day's price from the prices tab.
    const first = await page.evaluate(() =>
      globalThis.__vexilorAutomation.getRelataDb().call('history.firstCloseDate', { ticker: 'ACME', localOffsetMinutes: 0 }),
    );
    assert.equal(first, '2025-12-31');
  } finally {
    release();
    await browser.context.unroute(isSheets);
    rmSync(file, { force: true });
  }
});

/** The background engines the page starts, each with whether it has been closed. */
function followEngines(page) {
  const engines = [];
  page.on('worker', (worker) => {
    if (!worker.url().includes('engineWorker')) return;
    const engine = { closed: false };
    engines.push(engine);
    worker.on('close', () => (engine.closed = true));
  });
  return engines;
}

/** Waits until every engine the page started has been closed; false when one is still open after 10 s. */
async function enginesClosed(page, engines) {
  for (let waited = 0; waited < 10_000; waited += 100) {
    if (engines.length > 0 && engines.every((engine) => engine.closed)) return true;
    await page.waitForTimeout(100);
  }
  return false;
}

// A file the data page holds in the background engine (with a copy of the database) while the user decides
// what to do with it goes when the user moves on to another page, and the engine with it; a file still
// being read goes once it has been read. An import already under way still lands.
test('a file the data page holds when the user moves on is let go, and its engine with it', async () => {
  const files = {
    holdings: join(tmpdir(), `pozycje-${process.pid}.csv`),
    large: join(tmpdir(), `duzy-${process.pid}.csv`),
    backup: join(tmpdir(), `kopia-${process.pid}.json`),
  };
  writeFileSync(files.holdings, 'Ticker;Ilość\nCDR;2\n');
  writeFileSync(files.large, csvText(2_000_000));
  writeFileSync(files.backup, JSON.stringify({ version: 1, timestamp: Date.UTC(2025, 0, 1), data: { accounts: [], subPortfolios: [], assets: [], transactions: [] } }));
  const cases = [
    { name: 'a preview left open', file: files.holdings, shown: 'csv-preview' },
    { name: 'a restore left unconfirmed', file: files.backup, shown: 'restore' },
    { name: 'a file still being read', file: files.large, shown: null },
    { name: 'an import under way', file: files.large, shown: 'csv-preview', click: 'csv-append' },
  ];
  try {
    for (const c of cases) {
      const page = await browser.context.newPage();
      const engines = followEngines(page);
      await page.goto(`${server.url}/`);
      await waitForApp(page);
      const before = await page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().count(globalThis.__vexilorAutomation.schema.transactions));
      await goInApp(page, '/settings/dane');
      await page.getByTestId('import-file-input').setInputFiles(c.file);
      if (c.shown === 'restore') await page.getByRole('button', { name: 'Tak, przywróć kopię' }).waitFor();
      else if (c.shown) await page.getByTestId(c.shown).waitFor({ timeout: 60_000 });
      if (c.click) await page.getByTestId(c.click).click();
      await page.goBack();
      assert.equal(await enginesClosed(page, engines), true, c.name);
      if (c.click) {
        const after = await page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().count(globalThis.__vexilorAutomation.schema.transactions));
        assert.ok(after > before, `${c.name}: ${before} → ${after} transactions`);
      }
      await page.close();
    }
  } finally {
    for (const file of Object.values(files)) rmSync(file, { force: true });
  }
});
