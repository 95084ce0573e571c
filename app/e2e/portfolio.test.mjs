import assert from 'node:assert/strict';
import { test } from 'node:test';
import { buildImage, storeImage, waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

/** A stock quoted in PLN, held nowhere yet, with a cached price of 120 (no source: the page asks no network). */
function seedInstrument(page) {
  return page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    return auto.relataMutate((db) => {
      const account = db.select(auto.schema.accounts).find((a) => a.name === 'Ogólne');
      db.insert(auto.schema.assets, { ticker: 'ZZZ', name: 'Spółka Zet', type: 'STOCK', metadata: { currency: 'PLN' } });
      return { accountId: account.id };
    });
  });
}

function setCachedPrice(page, price) {
  return page.evaluate(async (close) => {
    const auto = globalThis.__vexilorAutomation;
    const today = new Date().toISOString().slice(0, 10);
    await auto.relataMutate((db) => {
      db.delete(auto.schema.marketCache, { ticker: 'ZZZ' });
      db.insert(auto.schema.marketCache, { ticker: 'ZZZ', price: close, currency: 'PLN', timestamp: Date.now(), asOfDate: today, source: 'manual' });
    });
  }, price);
}

/** One purchase through quick add, paid from outside (the form's default). */
async function quickAdd(page, quantity, price) {
  await page.getByTestId('portfolio-add-asset').click();
  const form = page.getByTestId('quick-add-form');
  await form.waitFor();
  await form.getByTestId('quick-add-ticker').fill('ZZZ');
  await form.getByTestId('quick-add-sub-locked').waitFor(); // the stored asset is recognised
  await form.getByTestId('quick-add-quantity').fill(String(quantity));
  await form.getByTestId('quick-add-price').fill(String(price));
  await form.getByTestId('quick-add-submit').click();
  await page.getByTestId('portfolio-notice').waitFor({ timeout: 15000 });
  assert.match(await page.getByTestId('portfolio-notice').textContent(), /^Dodano /);
}

test('two purchases, a sale in the asset dialog: position, cash ledger and totals agree', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.getByTestId('screen-portfolio').waitFor();
  const { accountId } = await seedInstrument(page);
  await quickAdd(page, 10, 100);
  await quickAdd(page, 5, 110);
  await setCachedPrice(page, 120);

  const row = page.locator('[data-testid="position-row"][data-ticker="ZZZ"]');
  await page.waitForFunction(
    () => document.querySelector('[data-ticker="ZZZ"] [data-testid="position-value"]')?.textContent === '1800.00 PLN',
    null,
    { timeout: 15000 },
  );
  assert.equal(await row.getByTestId('position-quantity').textContent(), '15');

  // Sell 6 of the 15 at the manual price in the asset dialog; the sale form offers what the account holds.
  await row.getByRole('button', { name: 'Edytuj parametry ZZZ' }).click();
  const hub = page.getByTestId('asset-hub');
  await hub.waitFor();
  await hub.getByRole('button', { name: 'Sprzedaj' }).click();
  const sale = hub.getByTestId('quick-sell');
  // A quantity with a unit is no number: the field says so and the sale cannot be added.
  await sale.getByLabel('Ilość').fill('6,5 szt');
  await sale.getByText('Nieprawidłowa ilość (musi być > 0)').waitFor();
  assert.equal(await sale.getByRole('button', { name: 'Dodaj transakcję' }).isDisabled(), true);
  await sale.getByLabel('Ilość').fill('99');
  await sale.getByText('Ilość przekracza stan posiadania na tym koncie.').waitFor();
  assert.equal(await sale.getByRole('button', { name: 'Dodaj transakcję' }).isDisabled(), true);
  await sale.getByLabel('Ilość').fill('6');
  await page.waitForFunction(() => document.querySelector('#quick-price')?.value === '120', null, { timeout: 15000 });
  await page.screenshot({ path: `${SHOTS}asset-hub-sell.png` });
  await sale.getByRole('button', { name: 'Dodaj transakcję' }).click();
  await hub.waitFor({ state: 'detached' });

  // 9 shares at 120 and 720 of cash (the two deposits paid the two purchases; the sale brought 720).
  await page.waitForFunction(
    () => document.querySelector('[data-ticker="ZZZ"] [data-testid="position-quantity"]')?.textContent === '9',
  );
  assert.equal(await row.getByTestId('position-value').textContent(), '1080.00 PLN');
  const total = await page.getByTestId('portfolio-total').textContent();
  assert.equal(total.replace(/\s/g, ' '), '1800,00 zł');
  await page.screenshot({ path: `${SHOTS}portfolio-desktop.png`, fullPage: true });

  // The ledger: newest first, the sale on top with the balance that the summary shows as cash. The
  // sale is saved first: a full page load within the save's one-second delay would not wait for it.
  await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  await page.goto(`${server.url}/portfolio/gotowka?account=${accountId}`);
  await waitForApp(page);
  await page.getByTestId('cash-ledger-rows').waitFor();
  const balances = await page.getByTestId('cash-ledger-balance').allTextContents();
  assert.equal(balances.length, 5);
  assert.equal(balances[0].replace(/\s/g, ' '), '720,00 zł');
  // Each purchase stands right above the deposit that paid it, and leaves the balance at zero.
  assert.equal(balances[1].replace(/\s/g, ' '), '0,00 zł');
  assert.equal(balances[3].replace(/\s/g, ' '), '0,00 zł');
  const kinds = await page.getByTestId('cash-ledger-row').locator('.font-medium').allTextContents();
  assert.deepEqual(kinds, ['Sprzedaż · Spółka Zet', 'Zakup · Spółka Zet', 'Dopłata do zakupu Spółka Zet', 'Zakup · Spółka Zet', 'Dopłata do zakupu Spółka Zet']);
  const netWorth = await page.evaluate(async () => {
    const db = globalThis.__vexilorAutomation.getRelataDb();
    const today = new Date().toISOString().slice(0, 10);
    const answers = { ZZZ: { price: 120, currency: 'PLN', asOfDate: today, source: 'manual', stale: false } };
    return db.call('valuation.netWorth', { today, now: Date.now(), answers }).totalNetWorth.amount;
  });
  assert.equal(netWorth, '1800');
  await page.screenshot({ path: `${SHOTS}cash-ledger-desktop.png`, fullPage: true });

  // Phone width: the same pages fit without sideways scrolling.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: `${SHOTS}cash-ledger-phone.png`, fullPage: true });
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await row.waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1), true);
  await page.screenshot({ path: `${SHOTS}portfolio-phone.png`, fullPage: true });
  await page.close();
});

test('a cash deposit with a cleared date or a zero amount is refused with its message shown and nothing is stored', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.getByRole('button', { name: 'Wpłać' }).click();
  const form = page.getByTestId('cash-operation-form');
  await form.getByLabel('Kwota (PLN)').fill('250');
  await form.getByLabel('Data').fill('');
  const errors = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await form.getByRole('button', { name: 'Zapisz wpłatę' }).click();
  await page.waitForFunction(() => true);
  await page.waitForTimeout(300);
  assert.ok(errors.some((e) => e.includes('Nieprawidłowa data')), errors.join('\n'));
  // The user sees why nothing was saved, not only the console.
  const shown = page.getByTestId('panel-deposit').getByRole('alert');
  assert.equal(await shown.textContent(), 'Nieprawidłowa data');
  // Corrected, the date's message goes: it is about a date the field no longer holds.
  await form.getByLabel('Data').fill('2025-01-02');
  await shown.waitFor({ state: 'detached' });
  await form.getByLabel('Kwota (PLN)').fill('0,00');
  await form.getByRole('button', { name: 'Zapisz wpłatę' }).click();
  await shown.getByText('Kwota musi być większa od zera').waitFor();
  const deposits = await page.evaluate(() =>
    globalThis.__vexilorAutomation.getRelataDb().count(globalThis.__vexilorAutomation.schema.transactions, { price: 250 }),
  );
  assert.equal(deposits, 0);
  // The success message goes into a live region that is already in the page, so it is announced.
  const region = page.getByTestId('screen-portfolio').getByRole('status');
  assert.equal(await region.count(), 1);
  assert.equal(await region.textContent(), '');
  await form.getByLabel('Kwota (PLN)').fill('250');
  await form.getByRole('button', { name: 'Zapisz wpłatę' }).click();
  await region.getByText('Wpłata 250.00 PLN zapisana').waitFor();
  await page.close();
});

test('the total adds the positions and the cash as decimals: 0.105 and 0.7 make 0,81 zł, not one grosz less', async () => {
  // 3 shares bought at 1 from a deposit of 3.70, now valued at 0.035 each: positions 0.105, cash 0.70.
  const image = await buildImage((call, now) => {
    const account = call('rows.select', { table: 'accounts' })[0].id;
    const insert = (table, values) => call('rows.insert', { table, now, values });
    insert('assets', [{ id: 'cent', ticker: 'CENT', name: 'Groszowa', type: 'STOCK', metadata: { isManual: true, currency: 'PLN' } }]);
    const row = (assetId, type, quantity, price) => ({ assetId, accountId: account, type, date: now - 86_400_000, quantity, price, currency: 'PLN', fxRate: 1, fee: 0 });
    insert('transactions', [row('', 'DEPOSIT', 1, 3.7), row('cent', 'BUY', 3, 1)]);
    const date = new Date(now - 86_400_000).toISOString().slice(0, 10);
    call('valuation.saveManualPrice', { ticker: 'CENT', date, close: { amount: '0.035', currency: 'PLN' }, now, localOffsetMinutes: 0 });
  });
  await storeImage(browser.context, server.url, image);
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  const total = page.getByTestId('portfolio-total');
  await total.waitFor({ timeout: 20000 });
  assert.equal((await total.textContent()).replace(/\s/g, ' '), '0,81 zł');
  await page.close();
});

test('a sale beyond what was bought makes the totals inconsistent, and the list still shows the position that causes it', async () => {
  // 5 shares sold at 10 that were never bought, now priced at 100: positions -500, cash 50, assets below zero.
  const image = await buildImage((call, now) => {
    const account = call('rows.select', { table: 'accounts' })[0].id;
    const insert = (table, values) => call('rows.insert', { table, now, values });
    insert('assets', [{ id: 'over', ticker: 'OVER', name: 'Wyprzedana', type: 'STOCK', metadata: { isManual: true, currency: 'PLN' } }]);
    insert('transactions', { assetId: 'over', accountId: account, type: 'SELL', date: now - 86_400_000, quantity: 5, price: 10, currency: 'PLN', fxRate: 1, fee: 0 });
    const date = new Date(now - 86_400_000).toISOString().slice(0, 10);
    call('valuation.saveManualPrice', { ticker: 'OVER', date, close: { amount: '100', currency: 'PLN' }, now, localOffsetMinutes: 0 });
  });
  await storeImage(browser.context, server.url, image);
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.getByText('Błąd: Niespójny wynik obliczeń: Total assets cannot be negative').waitFor({ timeout: 20000 });
  const row = page.locator('[data-testid="position-row"][data-ticker="OVER"]');
  await row.waitFor({ timeout: 5000 });
  assert.equal(await row.getByTestId('position-quantity').textContent(), '-5');
  await row.getByRole('img', { name: 'Sprzedano więcej, niż kupiono na tym koncie — sprawdź konto transakcji' }).waitFor();
  await page.close();
});

test('an account chosen from the cash list, and Back and Forward over that choice, leave the focus on the screen, not on the page body', async () => {
  const image = await buildImage((call, now) => {
    const accountId = call('rows.select', { table: 'accounts' })[0].id;
    call('rows.insert', { table: 'transactions', now, values: { assetId: '', accountId, type: 'DEPOSIT', date: now - 86_400_000, quantity: 1, price: 500, currency: 'PLN', fxRate: 1, fee: 0 } });
  });
  await storeImage(browser.context, server.url, image);
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  const focused = () => page.evaluate(() => document.activeElement?.tagName);
  // The account's link leaves with the list of all accounts' cash once the account is shown alone.
  const link = page.getByTestId('cash-balances').getByRole('link', { name: 'Ogólne' });
  await link.focus();
  await page.keyboard.press('Enter');
  await page.waitForURL((url) => url.searchParams.has('account'));
  await page.getByTestId('cash-balances').waitFor({ state: 'detached' });
  assert.equal(await focused(), 'MAIN', 'the account chosen');
  // Back and Forward over the choice take away what only the other view shows, focused before each step.
  const accountOnly = page.getByTestId('screen-portfolio').getByRole('link', { name: 'Operacje gotówkowe', exact: true });
  for (const [step, focus] of [
    ['goBack', accountOnly],
    ['goForward', link],
  ]) {
    await focus.focus();
    await page[step]();
    await focus.waitFor({ state: 'detached' });
    assert.equal(await focused(), 'MAIN', step);
  }
  await page.close();
});

test('the cash link of the dashboard leaves the keyboard at the cash list it scrolls to, not at the top of the page', async () => {
  const image = await buildImage((call, now) => {
    const accountId = call('rows.select', { table: 'accounts' })[0].id;
    call('rows.insert', { table: 'transactions', now, values: { assetId: '', accountId, type: 'DEPOSIT', date: now - 86_400_000, quantity: 1, price: 500, currency: 'PLN', fxRate: 1, fee: 0 } });
  });
  await storeImage(browser.context, server.url, image);
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  await page.getByRole('link', { name: /500,00/ }).focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.id === 'gotowka', null, { timeout: 5000 });
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-testid="cash-balances"]') !== null), true);
  await page.close();
});
