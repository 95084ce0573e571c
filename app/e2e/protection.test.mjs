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
