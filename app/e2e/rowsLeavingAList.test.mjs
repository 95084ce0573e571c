// A confirmed deletion (or an edit that moves a row out of the list shown) takes the row, and the
// button that opened the dialog, away: the focus must land on the row now in its place (or the
// list's own control when none is left), not on the page's body, where a keyboard user would start
// again from the top.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { buildImage, shareBrowser, storeImage, waitForApp } from './harness.mjs';

let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

const image = () =>
  buildImage((call, now) => {
    const general = call('accounts.list')[0].id;
    for (const [amount, date] of [['100', '2025-01-02'], ['50', '2025-01-03'], ['70', '2025-01-04']])
      call('cash.addOperation', { type: 'DEPOSIT', values: { accountId: general, amount, date }, now });
    for (const name of ['Emerytura', 'Zabawa']) call('accounts.subPortfolioAdd', { input: { name }, now });
    for (const name of ['Konto B', 'Konto C'])
      call('accounts.add', { input: { name, institution: 'Bank', type: 'CASH', currency: 'PLN' }, now, localOffsetMinutes: 60 });
  });

const button = (name) => (page) => page.getByRole('button', { name, exact: true });
const firstDelete = (page) => page.getByTestId('cash-ledger-row').first().getByRole('button', { name: 'Usuń' });

/** Per list: its rows, and per step the button that deletes and where the focus must be once that row is gone. */
const LISTS = [
  [
    'cash ledger',
    '/portfolio/gotowka',
    'cash-ledger-row',
    [
      [firstDelete, firstDelete],
      [firstDelete, firstDelete],
      [firstDelete, (page) => page.getByLabel('Konto')],
    ],
  ],
  [
    'accounts',
    '/settings/konta',
    'account-row',
    [
      [button('Usuń konto Konto B'), button('Usuń konto Konto C')],
      // The general account has no delete button: its row's edit button stands in.
      [button('Usuń konto Konto C'), button('Edytuj konto Ogólne')],
    ],
  ],
  [
    'sub-portfolios',
    '/settings/konta',
    'sub-portfolio-row',
    [
      [button('Usuń sub-portfel Emerytura'), button('Usuń sub-portfel Zabawa')],
      [button('Usuń sub-portfel Zabawa'), button('Dodaj sub-portfel')],
    ],
  ],
];

test('after a confirmed deletion the focus is on the row now in its place, or on the list’s own control', async () => {
  await storeImage(browser.context, server.url, await image());
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  for (const [list, path, rowTestId, steps] of LISTS) {
    await page.goto(`${server.url}${path}`);
    await waitForApp(page);
    for (const [opener, expected] of steps) {
      const rows = page.getByTestId(rowTestId);
      await opener(page).waitFor();
      const before = await rows.count();
      await opener(page).focus();
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('alertdialog');
      await dialog.getByRole('button', { name: 'Usuń' }).focus();
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      // The list drops the row when it reloads, which may be after the dialog has gone.
      await page.waitForFunction(([id, n]) => document.querySelectorAll(`[data-testid="${id}"]`).length === n, [rowTestId, before - 1]);
      const target = expected(page);
      await target.waitFor();
      await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
      const focused = await page.evaluate(() => `${document.activeElement?.tagName} ${document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent}`);
      assert.equal(await target.evaluate((e) => e === document.activeElement), true, `${list}: the focus is on ${focused}`);
    }
  }
  await page.close();
});

test('an edit that moves a cash operation to another account puts the focus on the row now in its place', async () => {
  await storeImage(browser.context, server.url, await image());
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  const general = await page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().call('accounts.list').find((a) => a.name === 'Ogólne').id);
  await page.goto(`${server.url}/portfolio/gotowka?account=${general}`);
  await waitForApp(page);
  const rows = page.getByTestId('cash-ledger-row');
  await rows.first().getByRole('button', { name: 'Edytuj' }).focus();
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Konto').selectOption({ label: 'Konto B · CASH (PLN)' });
  await dialog.getByLabel('Kwota (PLN)').fill('70');
  await dialog.getByRole('button', { name: 'Zapisz zmiany' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="cash-ledger-row"]').length === 2);
  const target = rows.first().getByRole('button', { name: 'Edytuj' });
  await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
  assert.equal(await target.evaluate((e) => e === document.activeElement), true);
  await page.close();
});

test('a sale that empties a position of the account shown puts the focus on the row now in its place, or the account choice', async () => {
  await storeImage(
    browser.context,
    server.url,
    await buildImage((call, now) => {
      const general = call('accounts.list')[0].id;
      const insert = (table, values) => call('rows.insert', { table, now, values });
      const tickers = ['AAA', 'BBB'];
      insert('assets', tickers.map((ticker) => ({ id: ticker, ticker, name: ticker, type: 'STOCK', metadata: { isManual: true, currency: 'PLN' } })));
      const date = new Date(now - 86_400_000).toISOString().slice(0, 10);
      for (const ticker of tickers) {
        insert('transactions', { assetId: ticker, accountId: general, type: 'BUY', date: now - 86_400_000, quantity: 1, price: 10, currency: 'PLN', fxRate: 1, fee: 0 });
        call('valuation.saveManualPrice', { ticker, date, close: { amount: '10', currency: 'PLN' }, now, localOffsetMinutes: 0 });
      }
    }),
  );
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  const general = await page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().call('accounts.list')[0].id);
  await page.goto(`${server.url}/portfolio?account=${general}`);
  await waitForApp(page);
  for (const [ticker, expected] of [
    ['AAA', button('Edytuj parametry BBB')],
    ['BBB', (p) => p.getByLabel('Konto')],
  ]) {
    await button(`Edytuj parametry ${ticker}`)(page).focus();
    await page.keyboard.press('Enter');
    const hub = page.getByTestId('asset-hub');
    await hub.getByRole('button', { name: 'Sprzedaj' }).click();
    await hub.getByTestId('quick-sell').getByLabel('Ilość').fill('1');
    await hub.getByRole('button', { name: 'Dodaj transakcję' }).click();
    await hub.waitFor({ state: 'detached' });
    await page.locator(`[data-testid="position-row"][data-ticker="${ticker}"]`).waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
    const focused = await page.evaluate(() => `${document.activeElement?.tagName} ${document.activeElement?.getAttribute('aria-label')}`);
    assert.equal(await expected(page).evaluate((e) => e === document.activeElement), true, `after ${ticker}: the focus is on ${focused}`);
  }
  await page.close();
});
