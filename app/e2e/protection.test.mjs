import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { readStoredImage, startBrowser, startServer, waitForApp } from './harness.mjs';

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
