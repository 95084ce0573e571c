// Answers that come back after the user has replaced the data they were asked for: a price source's
// answer held back while a backup without that source is restored. What the answer brought belongs
// to data that is gone, so none of it may come back into the restored data, in memory or on disk.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startFakeSheets } from '../tests/fakes/sheets-server.mjs';
import { forwardHost, shareBrowser, waitForApp } from './harness.mjs';

const DOCUMENT_HOST = 'docs.google.com';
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

const T = Date.UTC(2025, 0, 1);
const stamps = { createdAt: T, updatedAt: T };

/** A backup of one account holding one stock, with the given price sources. */
function backupFile(name, ticker, priceSources) {
  const assetId = `asset-${ticker}`;
  const data = {
    accounts: [{ id: 'a1', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN', subPortfolioId: null, ikzeBusiness: 0, okiLimit: null, ...stamps }],
    subPortfolios: [],
    assets: [{ id: assetId, ticker, name: ticker, type: 'STOCK', subPortfolioId: null, managementMode: 'GRANULAR', metadata: { currency: 'PLN' }, ...stamps }],
    transactions: [
      { id: `tx-${ticker}`, assetId, accountId: 'a1', type: 'BUY', date: T, quantity: 2, price: 10, currency: 'PLN', fxRate: 1, fee: 0, notes: null, subPortfolioId: null, fundedTxId: null, ...stamps },
    ],
    priceSources,
  };
  const path = join(tmpdir(), `${name}-${process.pid}.json`);
  writeFileSync(path, JSON.stringify({ version: 1, timestamp: T, data }));
  return path;
}

const quotesSource = {
  id: 'quotes',
  name: 'Notowania',
  kind: 'csv',
  urlTemplate: `https://${DOCUMENT_HOST}/api/csv/{TICKER}`,
  apiKey: null,
  headers: null,
  mapping: { priceColumn: 'close', dateColumn: 'date', currencyColumn: 'currency', delimiter: ',', decimalSeparator: '.' },
  assetTypes: ['STOCK'],
  tickerMap: {},
  minRefreshMinutes: 1,
  position: 1,
  lastAttemptAt: null,
  lastError: null,
  activeRows: null,
  historyReadAt: null,
  ...stamps,
};

async function restore(page, file) {
  await page.getByTestId('import-file-input').setInputFiles(file);
  await page.getByRole('button', { name: 'Tak, przywróć kopię' }).click();
  await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor();
}

/** In-app navigation, as a link does: the page, and the work it has under way, live on. */
async function goInApp(page, path) {
  await page.evaluate((to) => {
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

const readDevice = (page) =>
  page.evaluate(() => {
    const a = globalThis.__vexilorAutomation;
    const db = a.getRelataDb();
    return {
      sources: db.select(a.schema.priceSources).map((s) => s.id),
      statuses: db.select(a.schema.priceStatus).map((s) => `${s.sourceId}:${s.ticker}`),
      // Closes of the history synchronisation stay on the device through a restore; the others are the data's.
      history: db
        .select(a.schema.priceHistory)
        .filter((h) => h.source !== 'sync')
        .map((h) => `${h.ticker}:${h.source}`),
    };
  });

test('a price answer held back past a restore of a backup without its source stores nothing in the restored data', async () => {
  const withSource = backupFile('z-zrodlem', 'CDR', [quotesSource]);
  const withoutSource = backupFile('bez-zrodla', 'MSFT', []);
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await forwardHost(browser.context, DOCUMENT_HOST, sheets.origin, held);

  const page = await browser.context.newPage();
  await page.goto(`${server.url}/settings/dane`);
  await waitForApp(page);
  await restore(page, withSource);

  // The dashboard asks the source for CDR's price; the answer is held back.
  const asked = page.waitForRequest((request) => request.url().includes('/api/csv/CDR'));
  await goInApp(page, '/');
  await asked;
  await goInApp(page, '/settings/dane');
  await restore(page, withoutSource);

  const answered = page.waitForResponse((response) => response.url().includes('/api/csv/CDR'));
  release();
  await answered;
  // The answer is read and stored in the moments after it arrives.
  await page.waitForTimeout(1000);
  await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  const expected = { sources: [], statuses: [], history: [] };
  assert.deepEqual(await readDevice(page), expected);

  // And the saved file holds the same.
  await page.reload();
  await waitForApp(page);
  assert.deepEqual(await readDevice(page), expected);
});
