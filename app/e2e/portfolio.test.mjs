import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { startBrowser, startServer, waitForApp } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  server = await startServer();
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** Two purchases of a hand-priced stock on the general account, each paid from outside. */
function seedPurchases(page) {
  return page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const today = new Date().toISOString().slice(0, 10);
    const day = Date.parse(`${today}T00:00:00Z`);
    return auto.relataMutate((db) => {
      const account = db.select(auto.schema.accounts).find((a) => a.name === 'Ogólne');
      const asset = db.insert(auto.schema.assets, {
        ticker: 'MANUAL1',
        name: 'Spółka Ręczna',
        type: 'STOCK',
        metadata: { isManual: true, currency: 'PLN' },
      });
      db.call('valuation.saveManualPrice', {
        ticker: 'MANUAL1',
        date: today,
        close: { amount: '120', currency: 'PLN' },
        now: Date.now(),
        localOffsetMinutes: -new Date().getTimezoneOffset(),
      });
      for (const [quantity, price] of [
        [10, 100],
        [5, 110],
      ])
        db.call('funding.savePurchase', {
          purchase: { assetId: asset.id, accountId: account.id, type: 'BUY', date: day, quantity, price, currency: 'PLN', fxRate: 1 },
          choice: { funding: 'EXTERNAL' },
          now: Date.now(),
        });
      return { accountId: account.id, assetId: asset.id };
    });
  });
}

test('two purchases, a sale in the asset dialog: position, cash ledger and totals agree', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.getByTestId('screen-portfolio').waitFor();
  const { accountId } = await seedPurchases(page);

  const row = page.locator('[data-testid="position-row"][data-ticker="MANUAL1"]');
  await row.waitFor();
  assert.equal(await row.getByTestId('position-quantity').textContent(), '15');

  // Sell 6 of the 15 at the manual price in the asset dialog; the sale form offers what the account holds.
  await row.getByRole('button', { name: 'Edytuj parametry MANUAL1' }).click();
  const hub = page.getByTestId('asset-hub');
  await hub.waitFor();
  await hub.getByRole('button', { name: 'Sprzedaj' }).click();
  const sale = hub.getByTestId('quick-sell');
  await sale.getByLabel('Ilość').fill('6,5 szt');
  await sale.getByRole('button', { name: 'Dodaj transakcję' }).click();
  await sale.getByText('Nieprawidłowa ilość (musi być > 0)').waitFor();
  await sale.getByLabel('Ilość').fill('99');
  await sale.getByText('Ilość przekracza stan posiadania na tym koncie.').waitFor();
  assert.equal(await sale.getByRole('button', { name: 'Dodaj transakcję' }).isDisabled(), true);
  await sale.getByLabel('Ilość').fill('6');
  assert.equal(await sale.getByLabel('Cena (PLN)').inputValue(), '120');
  await page.screenshot({ path: `${SHOTS}asset-hub-sell.png` });
  await sale.getByRole('button', { name: 'Dodaj transakcję' }).click();
  await hub.waitFor({ state: 'detached' });

  // 9 shares at 120 and 720 of cash (the two deposits paid the two purchases; the sale brought 720).
  await page.waitForFunction(
    () => document.querySelector('[data-ticker="MANUAL1"] [data-testid="position-quantity"]')?.textContent === '9',
  );
  assert.equal(await row.getByTestId('position-value').textContent(), '1080.00 PLN');
  const total = await page.getByTestId('portfolio-total').textContent();
  assert.equal(total.replace(/\s/g, ' '), '1 800,00 zł');
  await page.screenshot({ path: `${SHOTS}portfolio-desktop.png`, fullPage: true });

  // The ledger: newest first, the sale on top with the balance that the summary shows as cash.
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
  assert.deepEqual(kinds, ['Sprzedaż · Spółka Ręczna', 'Zakup · Spółka Ręczna', 'Dopłata do zakupu Spółka Ręczna', 'Zakup · Spółka Ręczna', 'Dopłata do zakupu Spółka Ręczna']);
  const netWorth = await page.evaluate(async () => {
    const db = globalThis.__vexilorAutomation.getRelataDb();
    const today = new Date().toISOString().slice(0, 10);
    return db.call('valuation.netWorth', { today, now: Date.now(), answers: {} }).totalNetWorth.amount;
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

test('a cash deposit with a cleared date is refused with the form message and nothing is stored', async () => {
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
  const deposits = await page.evaluate(() =>
    globalThis.__vexilorAutomation.getRelataDb().count(globalThis.__vexilorAutomation.schema.transactions, { price: 250 }),
  );
  assert.equal(deposits, 0);
  await form.getByLabel('Data').fill('2025-01-02');
  await form.getByRole('button', { name: 'Zapisz wpłatę' }).click();
  await page.getByRole('status').getByText('Wpłata 250.00 PLN zapisana').waitFor();
  await page.close();
});
