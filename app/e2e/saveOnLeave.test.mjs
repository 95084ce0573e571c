// A change made less than a second before the page is reloaded, loaded again or its tab closed is still
// there: the save of the page being left is finished by the save worker, plain and protected, and the
// stored file is a whole image every time.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startBrowser, startServer, waitForApp } from './harness.mjs';

const PASSWORD = 'hasło do próby przeładowania';
const ROUNDS = 4;

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** Makes a change and leaves at once: no flush, the debounced save is still waiting. */
async function changeAndLeave(page, name, leave) {
  await page.evaluate(
    (n) => globalThis.__vexilorAutomation.relataMutate((db) => db.insert(globalThis.__vexilorAutomation.schema.subPortfolios, { name: n })),
    name,
  );
  await leave();
}

const hasSubPortfolio = (page, name) =>
  page.evaluate((n) => {
    const a = globalThis.__vexilorAutomation;
    return a.getRelataDb().count(a.schema.subPortfolios, { name: n }) === 1;
  }, name);

const saveWorkerReady = (page) =>
  page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    return registration.active !== null;
  });

async function unlock(page) {
  await page.getByTestId('unlock-password-input').fill(PASSWORD);
  await page.getByTestId('unlock-submit-btn').click();
  await waitForApp(page);
}

test('a change made as soon as a page has opened, its tab closed at once, is kept by the worker an earlier page set up', async () => {
  const own = await startBrowser();
  try {
    const first = await own.context.newPage();
    await first.goto(`${server.url}/`);
    await waitForApp(first);
    assert.equal(await saveWorkerReady(first), true);
    await first.close();
    for (let i = 0; i < ROUNDS; i++) {
      const page = await own.context.newPage();
      await page.goto(`${server.url}/`);
      await waitForApp(page);
      const name = `Przed zamknięciem karty ${i}`;
      await changeAndLeave(page, name, () => page.close());
      const next = await own.context.newPage();
      await next.goto(`${server.url}/`);
      await waitForApp(next);
      assert.equal(await hasSubPortfolio(next, name), true, `round ${i}: the change was lost`);
      await next.close();
    }
  } finally {
    await own.close();
  }
});

test('a change made just before a reload or a new load of the page is kept, plain and protected', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  assert.equal(await saveWorkerReady(page), true);

  for (let i = 0; i < ROUNDS; i++) {
    const name = `Przed przeładowaniem ${i}`;
    // Reloads and full loads of the same address take turns.
    await changeAndLeave(page, name, () => (i % 2 === 0 ? page.reload() : page.goto(`${server.url}/`)));
    await waitForApp(page);
    assert.equal(await hasSubPortfolio(page, name), true, `round ${i}: the change was lost`);
  }

  await page.evaluate(
    (password) =>
      globalThis.__vexilorAutomation.enableProtection({ password, recoveryKey: crypto.getRandomValues(new Uint8Array(20)) }),
    PASSWORD,
  );
  for (let i = 0; i < ROUNDS; i++) {
    const name = `Chronione przed przeładowaniem ${i}`;
    await changeAndLeave(page, name, () => page.reload());
    await unlock(page);
    assert.equal(await hasSubPortfolio(page, name), true, `protected round ${i}: the change was lost`);
  }
  // Still sealed: the worker wrote an envelope, which the page opened with the password.
  const magic = await page.evaluate(async () => {
    const file = await (await (await navigator.storage.getDirectory()).getFileHandle('vexilor.db')).getFile();
    return new TextDecoder().decode(new Uint8Array(await file.slice(0, 7).arrayBuffer()));
  });
  assert.equal(magic, 'VEXILOR');
  await page.close();
});
