import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { readStoredImage, startBrowser, startServer, waitForApp, writeStoredImage } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.close();
});

test('a change survives a reload', async () => {
  browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/`);
    await waitForApp(page);
    await page.evaluate(async () => {
      const a = globalThis.__vexilorAutomation;
      await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Emerytura' }));
      await a.flushSave();
    });
    assert.ok((await readStoredImage(page)).length > 4096);
    await page.reload();
    await waitForApp(page);
    const names = await page.evaluate(() => {
      const a = globalThis.__vexilorAutomation;
      return a.getRelataDb().select(a.schema.subPortfolios).map((p) => p.name);
    });
    assert.deepEqual(names, ['Emerytura']);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

test('a second tab waits for the first and starts by itself when it closes', async () => {
  browser = await startBrowser();
  try {
    const first = await browser.context.newPage();
    await first.goto(`${server.url}/`);
    await waitForApp(first);

    const second = await browser.context.newPage();
    await second.goto(`${server.url}/portfolio`);
    await second
      .getByText('Vexilor jest otwarty w innej karcie. Zamknij ją — ta karta uruchomi się automatycznie.')
      .waitFor();
    await second.screenshot({ path: 'e2e/screenshots/tab-locked.png' });
    assert.notEqual(await second.evaluate(() => globalThis.dbReady), true);

    await first.close();
    await waitForApp(second);
    assert.equal(await second.getByTestId('app-root').count(), 1);
  } finally {
    await browser.close();
  }
});

test('a stored image SQLite cannot read ends in the critical error and stays as it was', async () => {
  browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    // A public page opens no database, so the file can be planted before the application starts.
    await page.goto(`${server.url}/pomoc`);
    const junk = Array.from({ length: 8192 }, (_, i) => (i * 7919) % 251);
    await writeStoredImage(page, junk);
    await page.goto(`${server.url}/`);
    const error = page.locator('#db-critical-error');
    await error.waitFor();
    assert.equal(
      await error.textContent(),
      'Błąd bazy danych. Zapisane dane nie zostały zmienione — zamknij inne karty Vexilora i odśwież stronę.',
    );
    await page.waitForTimeout(1500);
    assert.deepEqual(await readStoredImage(page), junk);
  } finally {
    await browser.close();
  }
});

test('the demo starts without touching storage or the tab lock', async () => {
  browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/demo`);
    await waitForApp(page);
    await page.evaluate(async () => {
      const a = globalThis.__vexilorAutomation;
      await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Demo' }));
      await a.flushSave();
    });
    assert.equal(await readStoredImage(page), null);
    const held = await page.evaluate(async () => (await navigator.locks.query()).held.length);
    assert.equal(held, 0);
    // The application opens normally alongside the demo.
    const app = await browser.context.newPage();
    await app.goto(`${server.url}/`);
    await waitForApp(app);
  } finally {
    await browser.close();
  }
});
