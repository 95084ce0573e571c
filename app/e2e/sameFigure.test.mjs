// One figure, every place it is shown: the same quantity read on the dashboard, the portfolio page,
// the cash balances and the positions' rows must agree in its amount and in its marks (colour, sign).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { buildImage, storeImage, waitForApp, shareBrowser } from './harness.mjs';

const DAY = 86_400_000;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

/** A portfolio on the default PLN account: `rows(tx)` gives its transactions, `prices` its cached prices. */
async function open(page, { rows, prices = [] }) {
  const image = await buildImage((call, now) => {
    const accountId = call('rows.select', { table: 'accounts' })[0].id;
    const insert = (table, values) => call('rows.insert', { table, now, values });
    insert('assets', [{ id: 'p', ticker: 'PKN.WA', name: 'Orlen', type: 'STOCK', metadata: { currency: 'PLN' } }]);
    const tx = (type, quantity, price, assetId = '') => ({
      assetId,
      accountId,
      type,
      date: now - 5 * DAY,
      quantity,
      price,
      currency: 'PLN',
      fxRate: 1,
      fee: 0,
    });
    insert('transactions', rows(tx));
    if (prices.length > 0)
      insert('marketCache', prices.map(([ticker, price]) => ({ ticker, price, currency: 'PLN', timestamp: now - 3_600_000 })));
  });
  await storeImage(browser.context, server.url, image);
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  await page.getByTestId('net-worth-hero').waitFor();
}

const isRed = (locator) => locator.evaluate((el) => !!el.closest('.text-destructive'));
const isGreen = (locator) => locator.evaluate((el) => !!el.closest('.text-success'));

test('a total that rounds to 0,00 zł is coloured as zero on the dashboard, as the portfolio page shows it', async () => {
  // Each case: the cash left after the operations, and the net worth beside it.
  const cases = [
    {
      name: 'cash of -0,001 zł beside a position',
      rows: (tx) => [tx('DEPOSIT', 1, 451.199), tx('BUY', 10, 45.12, 'p')],
      prices: [['PKN.WA', 45.12]],
      worth: 'positive',
    },
    { name: 'cash and net worth of -0,004 zł', rows: (tx) => [tx('DEPOSIT', 1, 0.01), tx('WITHDRAWAL', 1, 0.014)], worth: 'neutral' },
  ];
  for (const c of cases) {
    const page = await browser.context.newPage();
    await open(page, c);
    const cash = page.getByTestId('hero-cash');
    assert.match(await cash.innerText(), /^0,00\s*zł$/, c.name);
    assert.equal(await isRed(cash), false, `${c.name}: the hero's cash`);
    const worth = page.getByTestId('net-worth-value');
    assert.equal(await isRed(worth), false, `${c.name}: the net worth`);
    assert.equal(await isGreen(worth), c.worth === 'positive', `${c.name}: the net worth`);

    await page.goto(`${server.url}/portfolio#gotowka`);
    const card = page.getByTestId('cash-balances');
    const total = card.getByText(/^0,00\s*zł$/).last();
    await total.waitFor();
    assert.equal(await isRed(total), false, `${c.name}: the cash balances' total`);
    await page.close();
  }
});

test("a position's profit that rounds to zero reads as the summary reads it: +0.00, not a loss", async () => {
  const page = await browser.context.newPage();
  // Bought at 45.12, priced at 45.1199: a loss of 0.001 zł on ten shares.
  await open(page, {
    rows: (tx) => [tx('DEPOSIT', 1, 500), tx('BUY', 10, 45.12, 'p')],
    prices: [['PKN.WA', 45.1199]],
  });
  await page.goto(`${server.url}/portfolio`);
  const pnl = page.getByTestId('position-pnl');
  await pnl.waitFor();
  const summary = page.getByTestId('portfolio-summary').getByText(/zysk|strata/);
  assert.match(await summary.innerText(), /^\(zysk \+0,00\s*zł\)$/);
  assert.equal(await isGreen(summary), true);
  assert.equal(await pnl.innerText(), '+0.00 PLN (0.00%)');
  assert.equal(await isGreen(pnl.locator('span')), true);
  await page.close();
});

test('a holding too small for plain decimals reads the same on the diagnostics page as in the positions list', async () => {
  const page = await browser.context.newPage();
  await open(page, { rows: (tx) => [tx('BUY', 0.00000005, 45.12, 'p')], prices: [['PKN.WA', 45.12]] });
  await page.goto(`${server.url}/portfolio`);
  const quantity = page.getByTestId('position-quantity');
  await quantity.waitFor();
  assert.equal(await quantity.innerText(), '0.00000005');
  await page.goto(`${server.url}/debug`);
  await page.getByText(/^PKN\.WA: .* shares @/).waitFor();
  assert.match(await page.getByText(/^PKN\.WA: .* shares @/).innerText(), /^PKN\.WA: 0\.00000005 shares @/);
  await page.close();
});
