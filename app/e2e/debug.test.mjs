import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

const cardText = (page, title) =>
  page.locator('[data-slot="card"]').filter({ has: page.getByText(title, { exact: true }) }).first().textContent();

test('diagnostics: counts, search and add, the NBP test and clearing the rate cache', async () => {
  const page = await browser.context.newPage();
  const nbpRequests = [];
  // NBP answers through a local stand-in: one table A rate for any day asked.
  await page.route(
    (url) => url.pathname.startsWith('/api/exchangerates/rates/a/'),
    (route) => {
      nbpRequests.push(route.request().url());
      const code = route.request().url().split('/rates/a/')[1].slice(0, 3).toUpperCase();
      route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ table: 'A', code, rates: [{ no: '001/A/NBP/2026', effectiveDate: '2026-12-11', mid: 3.6512 }] }),
      });
    },
  );
  await page.goto(`${server.url}/debug`);
  await waitForApp(page);
  await page.getByText('Accounts: 1').waitFor();
  assert.match(await cardText(page, 'Assets'), /Total: 31External: 0Types: STOCK \(26\), ETF \(5\)/);
  await page.getByText('✅ All calculations valid').waitFor();

  const search = page.getByPlaceholder('Search for assets (ticker or name)...');
  await search.fill('a');
  await page.waitForTimeout(500);
  assert.equal(await page.getByTestId('debug-search-result').count(), 0, 'one character starts no search');
  await search.fill('EDO0136');
  const hit = page.getByTestId('debug-search-result').filter({ hasText: /^EDO0136 • / }).first();
  await hit.waitFor();
  await Promise.all([page.waitForEvent('load'), hit.getByRole('button', { name: 'Add' }).click()]);
  await waitForApp(page);
  await page.getByText('External: 1').waitFor();
  assert.match(await cardText(page, 'Assets'), /Total: 32External: 1Types: .*BOND \(1\)/);

  // A ticker that already is an asset is refused by the database and changes nothing.
  await search.fill('EDO0136');
  await hit.waitFor();
  await hit.getByRole('button', { name: 'Add' }).click();
  await page.waitForTimeout(500);
  assert.match(await cardText(page, 'Assets'), /Total: 32External: 1/);

  await page.getByRole('button', { name: 'Test NBP Connection' }).click();
  await page.getByTestId('debug-nbp-test').getByText('✅ Connected successfully').waitFor();
  assert.match(await page.getByTestId('debug-nbp-test').textContent(), /Exchange Rate: 3\.6512/);
  assert.equal(nbpRequests.length, 1);
  await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  await page.reload();
  await waitForApp(page);
  await page.getByTestId('debug-cached-rates').getByText('USDPLN=X: 3.6512').waitFor();
  await page.screenshot({ path: `${SHOTS}debug.png`, fullPage: true });

  await page.getByRole('button', { name: 'Clear Cache' }).click();
  await page.getByTestId('debug-cached-rates').getByText('No cached rates').waitFor();
});

test('the NBP test gives the focus back to its button, which it disables while it asks', async () => {
  const page = await browser.context.newPage();
  await page.route(
    (url) => url.pathname.startsWith('/api/exchangerates/rates/a/'),
    async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 300));
      await route.abort('internetdisconnected');
    },
  );
  await page.goto(`${server.url}/debug`);
  await waitForApp(page);
  await page.getByLabel('Currency Code').fill('CHF');
  await page.getByRole('button', { name: 'Test NBP Connection' }).focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('debug-nbp-test').getByText('❌ Connection failed').waitFor();
  await page.waitForFunction(() => document.activeElement?.textContent === 'Test NBP Connection', null, { timeout: 2000 }).catch(() => {});
  assert.equal(await page.evaluate(() => `${document.activeElement?.tagName}: ${document.activeElement?.textContent?.slice(0, 40)}`), 'BUTTON: Test NBP Connection');
});

test('after an entry is added from its button, the keyboard starts the next entry in the form, not at the top of the page', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/debug`);
  await waitForApp(page);
  const form = page.getByTestId('quick-add-form');
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName);
  const sendWithKeyboard = async () => {
    await form.getByTestId('quick-add-submit').focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') !== 'quick-add-submit', null, { timeout: 5000 });
    await page.waitForTimeout(100);
  };
  // The reset empties the form, so the button that sent it stays disabled and cannot take the focus back.
  await form.getByTestId('quick-add-ticker').fill('AAPL');
  await form.getByTestId('quick-add-price').fill('150,25');
  // A cached quote in PLN gives the instrument its currency, so no exchange rate is asked for.
  await page.evaluate(() =>
    globalThis.__vexilorAutomation.relataMutate((db) =>
      db.call('rows.insert', {
        table: 'marketCache',
        now: Date.now(),
        values: [{ ticker: 'AAPL', price: 150, currency: 'PLN', timestamp: Date.now() }],
      }),
    ),
  );
  await sendWithKeyboard();
  assert.equal(await form.getByTestId('quick-add-ticker').inputValue(), '', 'the purchase was saved and the form reset');
  assert.equal(await focused(), 'quick-add-ticker');

  await form.getByTestId('quick-add-tab-manual').click();
  await form.getByTestId('quick-add-manual-name').fill('Mieszkanie');
  await form.getByTestId('quick-add-manual-type').selectOption('REAL_ESTATE');
  await form.getByTestId('quick-add-manual-value').fill('600 000');
  await sendWithKeyboard();
  assert.equal(await form.getByTestId('quick-add-manual-name').inputValue(), '', 'the entry was saved and the form reset');
  assert.equal(await focused(), 'quick-add-manual-name');
});
