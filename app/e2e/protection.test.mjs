import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { readStoredImage, startBrowser, startHttpsStandIn, startServer, waitForApp } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.close();
});

const PASSWORD = 'Hasło główne 2024!';
const MAGIC = [...'VEXILOR'].map((c) => c.charCodeAt(0)).concat(0);

test('protection: the stored image becomes an envelope and the next start asks for the password', async () => {
  browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    const consoleLines = [];
    page.on('console', (message) => consoleLines.push(message.text()));
    await page.goto(`${server.url}/`);
    await waitForApp(page);
    const status = await page.evaluate(async (password) => {
      const a = globalThis.__vexilorAutomation;
      await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Emerytura' }));
      await a.enableProtection({ password, recoveryKey: crypto.getRandomValues(new Uint8Array(20)) });
      return a.getProtectionStatus();
    }, PASSWORD);
    assert.deepEqual(status, { enabled: true, available: true, mustSetNewPassword: false });
    const stored = await readStoredImage(page);
    assert.deepEqual(stored.slice(0, 8), MAGIC);
    assert.equal(Buffer.from(stored).includes('SQLite format 3'), false);
    assert.equal(Buffer.from(stored).includes('Emerytura'), false);

    await page.reload();
    const screen = page.getByTestId('unlock-screen');
    await screen.waitFor();
    assert.equal(await screen.getAttribute('data-state'), 'locked');
    assert.notEqual(await page.evaluate(() => globalThis.dbReady), true);
    // What the page left saved as it went away (a change still pending then is sealed anew).
    const locked = await readStoredImage(page);
    assert.deepEqual(locked.slice(0, 8), MAGIC);

    const field = page.getByLabel('Hasło główne');
    await field.fill('not the password');
    await page.getByTestId('unlock-submit-btn').click();
    await page.getByText('Nieprawidłowe hasło').waitFor();
    assert.equal(await field.inputValue(), '');
    assert.deepEqual(await readStoredImage(page), locked);

    await field.fill(PASSWORD);
    await page.getByTestId('unlock-submit-btn').click();
    await waitForApp(page);
    const names = await page.evaluate(() => {
      const a = globalThis.__vexilorAutomation;
      return a.getRelataDb().select(a.schema.subPortfolios).map((p) => p.name);
    });
    assert.deepEqual(names, ['Emerytura']);

    // The lock button reloads into the unlock screen again.
    await page.getByRole('button', { name: 'Zablokuj' }).click();
    await page.getByTestId('unlock-screen').waitFor();

    const settings = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    for (const place of [settings, ...consoleLines]) assert.equal(place.includes(PASSWORD), false, place);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

test('protection: a lock that comes while a backup is being restored waits for it, and the restored data is there after unlocking', async () => {
  const T = Date.UTC(2025, 0, 1);
  const stamps = { createdAt: T, updatedAt: T };
  // Large enough that the restore is still running when the lock comes.
  const transactions = Array.from({ length: 20000 }, (_, i) => ({
    id: `t${i}`, assetId: 'cdr', accountId: 'konto', type: 'BUY', date: T + i * 1000, quantity: 1, price: 10,
    currency: 'PLN', fxRate: 1, fee: 0, notes: null, subPortfolioId: null, fundedTxId: null, ...stamps,
  }));
  const data = {
    accounts: [{ id: 'konto', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN', subPortfolioId: null, ikzeBusiness: 0, okiLimit: null, ...stamps }],
    subPortfolios: [],
    assets: [{ id: 'cdr', ticker: 'CDR', name: 'CD Projekt', type: 'STOCK', subPortfolioId: null, managementMode: 'GRANULAR', metadata: { currency: 'PLN' }, ...stamps }],
    transactions,
  };
  browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.evaluate(async (password) => {
      const a = globalThis.__vexilorAutomation;
      await a.enableProtection({ password, recoveryKey: crypto.getRandomValues(new Uint8Array(20)) });
    }, PASSWORD);
    const buffer = Buffer.from(JSON.stringify({ version: 1, timestamp: T, data }));
    await page.getByTestId('import-file-input').setInputFiles({ name: 'kopia.json', mimeType: 'application/json', buffer });
    await page.getByRole('button', { name: 'Tak, przywróć kopię' }).click();
    await page.getByText('Przywracanie…').waitFor();
    // The auto-lock's check, which may fire whatever dialog is open.
    void page.evaluate(() => globalThis.__vexilorAutomation.lockSession()).catch(() => {});
    await page.getByTestId('unlock-screen').waitFor({ timeout: 60000 });

    await page.getByLabel('Hasło główne').fill(PASSWORD);
    await page.getByTestId('unlock-submit-btn').click();
    await waitForApp(page);
    const restored = await page.evaluate(() => {
      const a = globalThis.__vexilorAutomation;
      const db = a.getRelataDb();
      return { assets: db.select(a.schema.assets).map((x) => x.ticker), transactions: db.count(a.schema.transactions) };
    });
    assert.deepEqual(restored, { assets: ['CDR'], transactions: 20000 });
  } finally {
    await browser.close();
  }
});

/** The files under `folder` that hold `text`, written as UTF-8 or as UTF-16. */
function filesHolding(folder, text) {
  const forms = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name))
    .filter((file) => {
      let bytes;
      try {
        bytes = readFileSync(file);
      } catch {
        return false; // a file the browser removed meanwhile
      }
      return forms.some((form) => bytes.includes(form));
    });
}

test('protection: nothing of the portfolio is left in plain in the browser profile, neither price answers of its instruments nor what was typed into a form', async () => {
  const T = Date.UTC(2025, 0, 1);
  const stamps = { createdAt: T, updatedAt: T };
  const asked = [];
  // The document host answers a price the way a web service commonly does: cacheable for some minutes.
  const documents = await startHttpsStandIn('docs.google.com', (request, response) => {
    asked.push(request.url);
    response.writeHead(200, {
      'content-type': 'text/csv',
      'access-control-allow-origin': '*',
      'cache-control': 'private, max-age=300',
    });
    response.end('date,close,currency\n2025-01-02,123.45,PLN\n');
  });
  const own = await startBrowser({ standIns: [documents] });
  const secrets = ['QXZTICK', 'Spółka Kwiatkowskich', 'Konto Kwiatkowskich', 'Bank Zalewski', 'Koszyk Kwiatkowskich', 'Na remont dachu'];
  const typed = ['Lokata Kwiatkowskich', 'Bank Nowakowski'];
  const data = {
    accounts: [{ id: 'konto', name: secrets[2], institution: secrets[3], type: 'REGULAR', currency: 'PLN', subPortfolioId: null, ikzeBusiness: 0, okiLimit: null, ...stamps }],
    subPortfolios: [{ id: 'koszyk', name: secrets[4], color: null, description: null, benchmarkTicker: null, ...stamps }],
    assets: [{ id: 'spolka', ticker: secrets[0], name: secrets[1], type: 'STOCK', subPortfolioId: null, managementMode: 'GRANULAR', metadata: { currency: 'PLN' }, ...stamps }],
    transactions: [{ id: 't1', assetId: 'spolka', accountId: 'konto', type: 'BUY', date: T, quantity: 7, price: 10, currency: 'PLN', fxRate: 1, fee: 0, notes: secrets[5], subPortfolioId: null, fundedTxId: null, ...stamps }],
    priceSources: [{
      id: 'notowania', name: 'Notowania', kind: 'csv', urlTemplate: 'https://docs.google.com/api/csv/{TICKER}', apiKey: null, headers: null,
      mapping: { priceColumn: 'close', dateColumn: 'date', currencyColumn: 'currency', delimiter: ',', decimalSeparator: '.' },
      assetTypes: ['STOCK'], tickerMap: {}, minRefreshMinutes: 1, position: 1, lastAttemptAt: null, lastError: null, activeRows: null, historyReadAt: null, ...stamps,
    }],
  };
  const file = join(tmpdir(), `portfel-${process.pid}.json`);
  writeFileSync(file, JSON.stringify({ version: 1, timestamp: T, data }));
  try {
    const page = await own.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.evaluate((password) => globalThis.__vexilorAutomation.enableProtection({ password, recoveryKey: new Uint8Array(20).fill(5) }), PASSWORD);
    await page.getByTestId('import-file-input').setInputFiles(file);
    await page.getByRole('button', { name: 'Tak, przywróć kopię' }).click();
    await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor();
    // The dashboard asks the source for the instrument's price and stores it.
    await page.evaluate(() => {
      history.pushState({}, '', '/');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.waitForFunction(() => {
      const a = globalThis.__vexilorAutomation;
      return a.getRelataDb().count(a.schema.priceHistory, { close: 123.45 }) > 0;
    });
    assert.ok(asked.some((url) => url.includes(secrets[0])));
    // An account typed into its form: the browser's own memory of typed values is a file of the profile too.
    await page.evaluate(() => {
      history.pushState({}, '', '/settings/konta');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.getByRole('button', { name: 'Dodaj konto' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Nazwa *').pressSequentially(typed[0]);
    await dialog.getByLabel('Instytucja *').pressSequentially(typed[1]);
    await dialog.getByRole('button', { name: 'Zapisz' }).click();
    await page.getByTestId('account-row').filter({ hasText: typed[0] }).waitFor();
    await page.getByRole('button', { name: 'Zablokuj' }).click();
    await page.getByTestId('unlock-screen').waitFor();
    await own.context.close();
    for (const secret of [...secrets, ...typed]) assert.deepEqual(filesHolding(own.profile, secret), [], secret);
  } finally {
    await own.close();
    await documents.close();
  }
});
