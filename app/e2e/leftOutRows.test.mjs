// A stored row whose amount or date is not a number (an older image, another program's file): the
// positions and the cash ledger still load, flag the row, and the ledger deletes it; the asset
// dialog's history says the amount is unreadable and edits it back; the request log shows a time
// that is no moment as a dash, and a row whose URL is stored as bytes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { waitForApp, writeStoredImage, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const CALL = resolve(import.meta.dirname, '../../build/core/vexilor-call');
const AXE = resolve(import.meta.dirname, '../node_modules/axe-core/axe.min.js');
const NOW = Date.now();
const START_MS = Date.parse('2025-01-02T00:00:00Z');

let server;
let browser;
let work;

const DAY_MS = 86_400_000;
const deposit = (id, day, price) => ({
  id,
  assetId: '',
  accountId: 'acc-1',
  type: 'DEPOSIT',
  date: START_MS + day * DAY_MS,
  quantity: 1,
  price,
  currency: 'PLN',
});

const INFINITE_PRICE = ["UPDATE transactions SET price = 9e999 WHERE id = 'bad'"];

/**
 * A database with one account, `assets` and `transactions`, then damaged by the SQL statements
 * `damage` (by default the transaction `bad` gets an infinite price).
 */
function buildImage(transactions, assets = [], damage = INFINITE_PRICE) {
  const file = join(work, 'left-out.db');
  writeFileSync(file, new Uint8Array(0));
  const call = (op, args) =>
    execFileSync(CALL, ['--db', file, '--save', op], { input: JSON.stringify(args), encoding: 'utf8' });
  call('db.migrate', {});
  call('rows.insert', {
    table: 'accounts',
    now: NOW,
    values: [{ id: 'acc-1', name: 'Konto maklerskie', institution: 'Dom maklerski', type: 'REGULAR', currency: 'PLN' }],
  });
  if (assets.length > 0) call('rows.insert', { table: 'assets', now: NOW, values: assets });
  call('rows.insert', { table: 'transactions', now: NOW, values: transactions });
  // Today's writes refuse such an amount: it is stored the way another program could have stored it.
  execFileSync('python3', [
    '-c',
    'import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\nfor s in sys.argv[2:]: c.execute(s)\nc.commit()',
    file,
    ...damage,
  ]);
  return Array.from(readFileSync(file));
}

shareBrowser((started) => ({ server, browser } = started));
before(() => {
  work = mkdtempSync(join(tmpdir(), 'vexilor-left-out-'));
});
after(() => {
  rmSync(work, { recursive: true, force: true });
});

test('a row whose amount is not a number is flagged in the positions and the ledger, and the ledger deletes it', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/settings`);
  await waitForApp(page);
  await writeStoredImage(page, buildImage([deposit('tx-ok', 0, 1000), deposit('bad', 1, 5)]));

  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  const notice = page.getByTestId('left-out-transactions');
  await notice.waitFor({ timeout: 60000 });
  assert.match(await notice.textContent(), /Pominięto w wycenie 1 operację z nieprawidłowymi danymi/);
  await page.screenshot({ path: `${SHOTS}left-out-positions.png`, fullPage: true });
  // The notice reads at AA in either theme.
  await page.addScriptTag({ path: AXE });
  for (const colorScheme of ['dark', 'light']) {
    await page.emulateMedia({ colorScheme });
    const faults = await page.evaluate(async () =>
      (await globalThis.axe.run('[data-testid=left-out-transactions]', { runOnly: ['color-contrast'] })).violations.flatMap((v) =>
        v.nodes.map((n) => n.failureSummary),
      ),
    );
    assert.deepEqual(faults, [], colorScheme);
  }

  await notice.getByRole('link').click();
  const flagged = page.getByTestId('cash-ledger-left-out');
  await flagged.waitFor({ timeout: 20000 });
  assert.match(await flagged.textContent(), /nieprawidłowe dane — pominięta w saldzie/);
  const balances = await page.getByTestId('cash-ledger-balance').allTextContents();
  assert.deepEqual(
    balances.map((b) => b.replace(/\s/g, ' ')),
    ['1000,00 zł', '1000,00 zł'],
  );
  await page.screenshot({ path: `${SHOTS}left-out-ledger.png`, fullPage: true });

  const row = page.getByTestId('cash-ledger-row').filter({ has: flagged });
  assert.equal(await row.getByRole('button', { name: 'Edytuj' }).count(), 0);
  await row.getByRole('button', { name: 'Usuń' }).click();
  const dialog = page.getByRole('alertdialog');
  assert.match(await dialog.textContent(), /Wpłata, nieprawidłowe dane,/);
  await dialog.getByRole('button', { name: 'Usuń' }).click();
  await flagged.waitFor({ state: 'detached', timeout: 20000 });
  assert.equal(await page.getByTestId('cash-ledger-row').count(), 1);
  assert.deepEqual(browser.consoleErrors, []);
});

test('the dividend report leaves out a payment whose amount is not a number and says so', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/settings`);
  await waitForApp(page);
  const asset = { id: 'as-1', ticker: 'ALFA', name: 'Alfa SA', type: 'STOCK' };
  const row = (id, type, day, quantity, price) => ({ ...deposit(id, day, price), assetId: 'as-1', type, quantity });
  await writeStoredImage(
    page,
    buildImage([deposit('tx-ok', 0, 1000), row('buy', 'BUY', 1, 10, 50), row('div', 'DIVIDEND', 2, 10, 2), row('bad', 'DIVIDEND', 3, 10, 3)], [asset]),
  );

  await page.goto(`${server.url}/dividends`);
  await waitForApp(page);
  const notice = page.getByTestId('dividends-left-out');
  await notice.waitFor({ timeout: 60000 });
  assert.equal(await notice.textContent(), 'Pominięto w raporcie 1 operację z nieprawidłowymi danymi.');
  assert.equal(await page.getByTestId('dividends-history').getByRole('listitem').count(), 1);
  await page.screenshot({ path: `${SHOTS}left-out-dividends.png`, fullPage: true });
  assert.deepEqual(browser.consoleErrors, []);
});

test('rows whose stored date is no moment are flagged, the ledger shows them without a day and deletes them', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/settings`);
  await waitForApp(page);
  await writeStoredImage(
    page,
    buildImage([deposit('tx-ok', 0, 1000), deposit('bad', 1, 5), deposit('text', 2, 7)], [], [
      "UPDATE transactions SET date = 99999999999999999 WHERE id = 'bad'",
      "UPDATE transactions SET date = 'wczoraj' WHERE id = 'text'",
    ]),
  );

  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  const notice = page.getByTestId('left-out-transactions');
  await notice.waitFor({ timeout: 60000 });
  assert.match(await notice.textContent(), /Pominięto w wycenie 2 operacje z nieprawidłowymi danymi/);
  await page.screenshot({ path: `${SHOTS}left-out-positions-dates.png`, fullPage: true });

  await page.goto(`${server.url}/portfolio/gotowka`);
  await waitForApp(page);
  const flagged = page.getByTestId('cash-ledger-left-out');
  await flagged.first().waitFor({ timeout: 20000 });
  assert.equal(await flagged.count(), 2);
  const rows = page.getByTestId('cash-ledger-row');
  assert.equal(await rows.count(), 3);
  const damaged = rows.filter({ has: flagged });
  for (const text of await damaged.allTextContents()) assert.match(text, /^Wpłata—/);
  await page.screenshot({ path: `${SHOTS}left-out-ledger-dates.png`, fullPage: true });

  await damaged.first().getByRole('button', { name: 'Usuń' }).click();
  const dialog = page.getByRole('alertdialog');
  assert.match(await dialog.textContent(), /Wpłata, nieprawidłowe dane, —/);
  await dialog.getByRole('button', { name: 'Usuń' }).click();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="cash-ledger-left-out"]').length === 1);
  assert.equal(await rows.count(), 2);
  assert.deepEqual(browser.consoleErrors, []);
});

test('the asset dialog shows a price that is not a number as unreadable, not as 0, and edits it back', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/settings`);
  await waitForApp(page);
  const asset = { id: 'as-1', ticker: 'ALFA', name: 'Alfa SA', type: 'STOCK', metadata: { currency: 'PLN' } };
  const buy = (id, day, price) => ({ ...deposit(id, day, price), assetId: 'as-1', type: 'BUY', quantity: 2 });
  await writeStoredImage(
    page,
    buildImage([deposit('tx-ok', 0, 1000), buy('buy', 1, 50), buy('bad', 2, 60)], [asset], [
      "UPDATE transactions SET price = 'abc' WHERE id = 'bad'",
    ]),
  );

  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.getByTestId('left-out-transactions').waitFor({ timeout: 60000 });
  await page.getByRole('button', { name: 'Edytuj parametry ALFA' }).click();
  const hub = page.getByTestId('asset-hub');
  await hub.getByRole('tab', { name: 'Historia' }).click();
  const row = hub.locator('[data-testid="hub-history-row"][data-tx-id="bad"]');
  await row.waitFor({ timeout: 20000 });
  const cells = await row.locator('td').allTextContents();
  assert.deepEqual(cells.slice(2, 4), ['nieprawidłowe dane', '2']);
  await page.screenshot({ path: `${SHOTS}left-out-asset-history.png`, fullPage: true });

  await row.getByRole('button', { name: 'Edytuj' }).click();
  const form = hub.getByTestId('hub-edit');
  assert.equal(await form.locator('#edit-price').inputValue(), '');
  await form.locator('#edit-price').fill('60');
  await form.getByRole('button', { name: 'Zapisz' }).click();
  await form.waitFor({ state: 'detached', timeout: 20000 });
  assert.equal(await row.locator('td').nth(2).textContent(), '60');
  await page.keyboard.press('Escape');
  await page.getByTestId('left-out-transactions').waitFor({ state: 'detached', timeout: 20000 });
  assert.deepEqual(browser.consoleErrors, []);
});

test('the request log shows a stored time that is no moment as a dash, and the rest of the log', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/settings`);
  await waitForApp(page);
  const logRow = (id, timestamp) =>
    `INSERT INTO network_logs (id, timestamp, url, method, purpose, status_code, response_time) VALUES ('${id}', ${timestamp}, 'https://api.nbp.pl/api/exchangerates/tables/A/', 'GET', 'nbp', 200, 12)`;
  await writeStoredImage(
    page,
    buildImage([deposit('tx-ok', 0, 1000)], [], [
      logRow('ok', Math.floor(NOW / 1000)),
      logRow('huge', 99999999999999),
      logRow('text', "'przedwczoraj'"),
      // A URL and a duration stored as bytes: the row shows without them, the rest of the log with it.
      `INSERT INTO network_logs (id, timestamp, url, method, purpose, status_code, response_time) VALUES ('bytes', ${Math.floor(NOW / 1000)}, X'00ff', 'GET', 'nbp', 200, X'01')`,
    ]),
  );

  await page.goto(`${server.url}/settings/network-log`);
  await waitForApp(page);
  const table = page.getByTestId('network-log-table');
  await table.waitFor({ timeout: 20000 });
  const times = await table.locator('tbody tr td:first-child').allTextContents();
  // The two damaged times show a dash; the stored good one (and any request the page made since) its time.
  assert.equal(times.filter((t) => t === '—').length, 2, times.join(' | '));
  const dated = times.filter((t) => t !== '—');
  assert.ok(dated.length >= 1, times.join(' | '));
  for (const time of dated) assert.match(time, /^\d{2}\.\d{2}\.\d{4}/);
  const cells = await table
    .locator('tbody tr')
    .evaluateAll((rows) => rows.map((row) => [...row.children].map((td) => td.textContent)));
  assert.deepEqual(
    cells.filter((row) => row[8] === '').map((row) => row.slice(4, 7)),
    [['GET', '200', '—']],
  );
  await page.screenshot({ path: `${SHOTS}network-log-bad-times.png`, fullPage: true });
  assert.deepEqual(browser.consoleErrors, []);
});

test('the asset dialog opens for an asset whose name is stored as bytes and whose currency is a number', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/settings`);
  await waitForApp(page);
  const asset = { id: 'as-1', ticker: 'ALFA', name: 'Alfa SA', type: 'STOCK', metadata: { currency: 'PLN' } };
  const buy = { ...deposit('buy', 1, 50), assetId: 'as-1', type: 'BUY', quantity: 2 };
  await writeStoredImage(
    page,
    buildImage([deposit('tx-ok', 0, 1000), buy], [asset], [
      "UPDATE assets SET name = x'416c6661ff', metadata = '{\"currency\":5}' WHERE id = 'as-1'",
    ]),
  );

  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.getByRole('button', { name: 'Edytuj parametry ALFA' }).click();
  const hub = page.getByTestId('asset-hub');
  await hub.waitFor({ timeout: 20000 });
  assert.match(await hub.textContent(), /Alfa\uFFFD/);
  await hub.getByRole('tab', { name: 'Historia' }).click();
  await hub.locator('[data-testid="hub-history-row"][data-tx-id="buy"]').waitFor({ timeout: 20000 });
  await page.keyboard.press('Escape');
  await hub.waitFor({ state: 'detached', timeout: 20000 });
  assert.deepEqual(browser.consoleErrors, []);
});
