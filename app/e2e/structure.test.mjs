// The portfolio's structure in Chromium: the shares of a small portfolio by asset type and by region,
// the empty classification, at desktop and phone widths.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { buildImage, storeImage, waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const DAY_MS = 86_400_000;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

let stored = false;
/**
 * Cash 2000 PLN, gold worth 3000 PLN with a region, a flat worth 5000 PLN without one; the flat and
 * the 5000 PLN paid in for it make the sub-portfolio "Dom".
 */
async function openStructure(page, search = '') {
  if (!stored) {
    const image = await buildImage((call, now) => {
      const account = call('rows.select', { table: 'accounts' })[0].id;
      const insert = (table, values) => call('rows.insert', { table, now, values });
      insert('subPortfolios', [{ id: 'dom', name: 'Dom' }]);
      insert('assets', [
        { id: 'g', ticker: 'GOLD', name: 'Złoto', type: 'COMMODITY', metadata: { isManual: true, dimensions: { region: 'EU' } } },
        { id: 'f', ticker: 'FLAT', name: 'Mieszkanie', type: 'REAL_ESTATE', subPortfolioId: 'dom', metadata: { isManual: true } },
      ]);
      const tx = (assetId, type, quantity, price, subPortfolioId = null) => ({
        assetId,
        accountId: account,
        type,
        date: now - 30 * DAY_MS,
        quantity,
        price,
        currency: 'PLN',
        fxRate: 1,
        fee: 0,
        subPortfolioId,
      });
      insert('transactions', [
        tx('', 'DEPOSIT', 1, 5000),
        tx('', 'DEPOSIT', 1, 5000, 'dom'),
        tx('g', 'BUY', 1, 3000),
        tx('f', 'BUY', 1, 5000),
      ]);
      const date = new Date(now - DAY_MS).toISOString().slice(0, 10);
      for (const [ticker, amount] of [
        ['GOLD', '3000'],
        ['FLAT', '5000'],
      ])
        call('valuation.saveManualPrice', { ticker, date, close: { amount, currency: 'PLN' }, now, localOffsetMinutes: 0 });
    });
    await storeImage(browser.context, server.url, image);
    stored = true;
  }
  await page.goto(`${server.url}/portfolio/struktura${search}`);
  await waitForApp(page);
  await page.getByTestId('portfolio-structure').waitFor();
}

const rows = (page) =>
  page.getByTestId('allocation-row').evaluateAll((items) =>
    items.map((li) => [li.querySelector('span')?.textContent, li.querySelector('[data-testid="allocation-share"]')?.textContent]),
  );

test('an unknown dimension shows the asset types, whose shares add up to 100 %', async () => {
  const page = await browser.context.newPage();
  await openStructure(page, '?wymiar=kolor');
  assert.equal(await page.getByTestId('structure-dimension').inputValue(), 'typ');
  await page.getByTestId('allocation-bars').waitFor({ timeout: 20000 });
  assert.deepEqual(await rows(page), [
    ['Nieruchomości', '50.00%'],
    ['Surowce', '30.00%'],
    ['Gotówka', '20.00%'],
  ]);
  await page.screenshot({ path: `${SHOTS}structure-desktop.png` });

  await page.getByTestId('structure-dimension').selectOption('region');
  await page.waitForURL(/wymiar=region/);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="allocation-row"]').length === 2);
  const region = await rows(page);
  assert.equal(region[1][0], 'Nieprzypisane');
  assert.equal(region[0][1], '30.00%');
  assert.deepEqual(browser.consoleErrors, []);
});

test('a classification no position has shows the empty card, at phone width', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 390, height: 844 });
  await openStructure(page, '?wymiar=temat');
  const empty = page.getByTestId('structure-empty');
  await empty.waitFor({ timeout: 20000 });
  assert.match(await empty.textContent(), /Nie przypisałeś jeszcze tematu żadnej pozycji\./);
  await page.screenshot({ path: `${SHOTS}structure-phone-empty.png`, fullPage: true });
  await page.getByTestId('structure-dimension').selectOption('typ');
  await page.getByTestId('allocation-bars').waitFor();
  await page.screenshot({ path: `${SHOTS}structure-phone.png`, fullPage: true });
});

test('a sub-portfolio chosen in the structure view: the net worth above the bars is its own, as the dashboard shows it', async () => {
  const page = await browser.context.newPage();
  await openStructure(page);
  // As the dashboard's link opens it: the portfolio page in its structure view.
  await page.goto(`${server.url}/portfolio?widok=struktura&portfolio=dom`);
  await waitForApp(page);
  await page.getByTestId('allocation-bars').waitFor({ timeout: 20000 });
  assert.deepEqual(await rows(page), [
    ['Nieruchomości', '100.00%'],
    ['Gotówka', '0.00%'],
  ]);
  const header = page.getByTestId('portfolio-net-worth');
  await page.waitForFunction(() => !document.querySelector('[data-testid="portfolio-net-worth"]')?.textContent?.includes('…'));
  assert.equal(await header.textContent(), 'Twój Majątek Netto · Dom: 5000,00\u00a0zł');

  await page.goto(`${server.url}/?portfolio=dom`);
  await waitForApp(page);
  await page.getByText('Twój Majątek Netto · Dom').waitFor();
  await page.getByText('5000,00\u00a0zł').first().waitFor();

  // The positions list is the whole portfolio's, and so is the figure above it.
  await page.goto(`${server.url}/portfolio?portfolio=dom`);
  await waitForApp(page);
  await page.waitForFunction(() => /: 10\s000,00\szł$/.test(document.querySelector('[data-testid="portfolio-net-worth"]')?.textContent ?? ''));
  assert.match(await header.textContent(), /^Twój Majątek Netto: /);
});
