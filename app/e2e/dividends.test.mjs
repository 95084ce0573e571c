import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, afterEach, before, test } from 'node:test';
import { startFakeNbp } from '../tests/fakes/nbp-server.mjs';
import { startBrowser, startServer, waitForApp } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;
let nbp;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  server = await startServer();
  browser = await startBrowser();
  nbp = await startFakeNbp();
});
afterEach(async () => {
  await Promise.all(browser.context.pages().map((p) => p.close()));
});
after(async () => {
  await browser?.close();
  await server?.close();
  await nbp?.close();
});

const DAY_MS = 86_400_000;
const TODAY = Date.parse(`${new Date().toISOString().slice(0, 10)}T00:00:00Z`);
// Dates counted back from today, so the figures hold whatever day the test runs.
const daysAgo = (n) => TODAY - n * DAY_MS;
const isoOf = (ms) => new Date(ms).toISOString().slice(0, 10);
const DATES = {
  buyPkn: daysAgo(300),
  divPkn1: daysAgo(200),
  divPkn2: daysAgo(30),
  buyKo: daysAgo(250),
  divKo: daysAgo(60),
};
const PAID_USD = isoOf(DATES.divKo);

/** The Polish currency text of a PLN amount. */
const pln = (amount) =>
  new Intl.NumberFormat('pl-PL', { style: 'currency', currency: 'PLN', minimumFractionDigits: 2 }).format(amount);

/**
 * A page whose NBP requests reach the local fake NBP (the build asks NBP's own host; the page
 * route answers for it from the fake), on a small database: a PLN stock with two dividends, a USD
 * stock with one dividend whose rate is not stored yet, and a sub-portfolio holding the PLN stock.
 */
async function openDividends(viewport) {
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.route(/^https:\/\/api\.nbp\.pl\//, async (route) => {
    const url = new URL(route.request().url());
    const answer = await fetch(`${nbp.origin}${url.pathname}${url.search}`);
    await route.fulfill({ status: answer.status, body: await answer.text(), headers: { 'content-type': 'application/json' } });
  });
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  await page.evaluate(async (dates) => {
    const a = globalThis.__vexilorAutomation;
    const s = a.schema;
    if (a.getRelataDb().first(s.accounts, { id: 'acc-pln' })) return;
    await a.relataMutate((db) => {
      db.insert(s.subPortfolios, { id: 'sp-emerytura', name: 'Emerytura' });
      db.insert(s.accounts, { id: 'acc-pln', name: 'Konto PLN', institution: 'Bank', type: 'REGULAR' });
      db.insert(s.accounts, { id: 'acc-usd', name: 'Konto USD', institution: 'Broker', type: 'REGULAR', currency: 'USD' });
      db.insert(s.assets, { id: 'as-pkn', ticker: 'PKN', name: 'Orlen', type: 'STOCK', subPortfolioId: 'sp-emerytura' });
      db.insert(s.assets, { id: 'as-ko', ticker: 'KO', name: 'Coca-Cola', type: 'STOCK', metadata: { currency: 'USD' } });
      const tx = (id, assetId, accountId, type, date, quantity, price, currency = 'PLN', fee = 0, fxRate = 1) =>
        db.insert(s.transactions, { id, assetId, accountId, type, date, quantity, price, currency, fee, fxRate });
      tx('t-buy-pkn', 'as-pkn', 'acc-pln', 'BUY', dates.buyPkn, 100, 60);
      tx('t-div-pkn-1', 'as-pkn', 'acc-pln', 'DIVIDEND', dates.divPkn1, 100, 4.15);
      tx('t-div-pkn-2', 'as-pkn', 'acc-pln', 'DIVIDEND', dates.divPkn2, 100, 4.15);
      tx('t-buy-ko', 'as-ko', 'acc-usd', 'BUY', dates.buyKo, 10, 60, 'USD', 0, 3.9);
      tx('t-div-ko', 'as-ko', 'acc-usd', 'DIVIDEND', dates.divKo, 10, 2.5, 'USD', 0.38, 3.9);
    });
    // Stored before the page is loaded again.
    await a.flushSave();
  }, DATES);
  return page;
}

test('the dividends page shows payments, totals and the projection, and values a foreign payment once its rate arrives', async () => {
  // The NBP mid of the payment day, as the fake publishes it.
  nbp.rates.get('USD').set(PAID_USD, 4);
  const page = await openDividends();
  await page.goto(`${server.url}/dividends`);
  await waitForApp(page);
  await page.getByTestId('dividends-summary').waitFor();

  // The rate of the payment day comes with the history request in the background; the report follows.
  const ko = page.getByTestId('payment-t-div-ko');
  await ko.getByText(pln(98.48)).waitFor({ timeout: 15000 });
  assert.equal(await ko.getByText('kurs przybliżony').count(), 0);
  assert.match(await ko.textContent(), /Coca-Cola.*Konto USD.*24,62\sUSD/);
  assert.ok(nbp.requests.some((r) => r.startsWith('/api/exchangerates/rates/a/USD/')));

  // Two PLN payments of 415 zł and the USD one; all three within the twelve months.
  const paid = [
    [DATES.divPkn1, 415],
    [DATES.divPkn2, 415],
    [DATES.divKo, 98.48],
  ];
  const yearOf = (ms) => new Date(ms).getUTCFullYear();
  const thisYear = new Date().getFullYear();
  const sumOf = (list) => Math.round(list.reduce((sum, [, amount]) => sum + amount, 0) * 100) / 100;
  assert.equal(await page.getByTestId('dividends-last12m').textContent(), pln(928.48));
  assert.equal(
    await page.getByTestId('dividends-current-year').textContent(),
    pln(sumOf(paid.filter(([date]) => yearOf(date) === thisYear))),
  );
  const years = [...new Set(paid.map(([date]) => yearOf(date)))].sort((a, b) => b - a);
  assert.deepEqual(
    await page.getByTestId('dividends-by-year').locator('li').allTextContents(),
    years.map((year) => `${year}${pln(sumOf(paid.filter(([date]) => yearOf(date) === year)))}`),
  );
  const history = await page.getByTestId('dividends-history').locator('li').count();
  assert.equal(history, 3);

  // The projection: 8.30 zł a share from two payments, and 2.462 USD from one at today's rate.
  const pkn = page.getByTestId('projection-as-pkn');
  assert.match(await pkn.textContent(), /Orlen8,30\szł na akcję · z historii \(2 wypłaty\) · 100 szt\.830,00\szł/);
  assert.match(await page.getByTestId('projection-as-ko').textContent(), /Coca-Cola.* na akcję · z historii \(1 wypłata\) · 10 szt\./);
  await page.screenshot({ path: `${SHOTS}dividends-desktop.png`, fullPage: true });

  // The sub-portfolio holds only the PLN stock.
  await page.getByTestId('pill-sp-emerytura').click();
  await page.waitForFunction(() => new URL(location.href).searchParams.get('portfolio') === 'sp-emerytura');
  await page.getByTestId('payment-t-div-ko').waitFor({ state: 'detached' });
  assert.equal(await page.getByTestId('dividends-last12m').textContent(), pln(830));
  assert.equal(await page.getByTestId('pill-sp-emerytura').getAttribute('data-active'), 'true');
  assert.deepEqual(browser.consoleErrors, []);
});

test('on a phone the cards stack and an empty history says how to add dividends', async () => {
  const page = await openDividends({ width: 390, height: 844 });
  await page.goto(`${server.url}/dividends`);
  await waitForApp(page);
  await page.getByTestId('payment-t-div-ko').waitFor();
  await page.screenshot({ path: `${SHOTS}dividends-phone.png`, fullPage: true });
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `no sideways scrolling (${width})`);

  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => db.delete(a.schema.transactions, { type: 'DIVIDEND' }));
  });
  await page.getByText('Brak zapisanych dywidend — dodaj je w oknie aktywa (Portfel → aktywo → Dywidenda) lub importem CSV.').waitFor();
  assert.equal(await page.getByTestId('dividends-projection').count(), 0);
});
