// Quick add in Chromium: a purchase of a USD stock dated last month is priced by that day's stored
// close and NBP rate (from the local fake NBP), and the net worth moves by quantity × close × rate.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, afterEach, before, test } from 'node:test';
import { startFakeNbp } from '../tests/fakes/nbp-server.mjs';
import { buildImage, startBrowser, startServer, storeImage, waitForApp } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const DAY_MS = 86_400_000;
let server;
let browser;
let nbp;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  server = await startServer();
  browser = await startBrowser();
  nbp = await startFakeNbp();
  // The page asks NBP at its built-in address; the fake answers in its place.
  await browser.context.route(
    (url) => url.hostname === 'api.nbp.pl',
    async (route) => {
      const url = new URL(route.request().url());
      const response = await route.fetch({ url: `${nbp.origin}${url.pathname}${url.search}` });
      await route.fulfill({ response, headers: { ...response.headers(), 'access-control-allow-origin': '*' } });
    },
  );
});
afterEach(async () => {
  await Promise.all(browser.context.pages().map((p) => p.close()));
});
after(async () => {
  await browser?.close();
  await server?.close();
  await nbp?.close();
});


const isoDate = (ms) => new Date(ms).toISOString().slice(0, 10);

/** A weekday about a month before today. */
function lastMonthWeekday() {
  let ms = Date.parse(`${isoDate(Date.now())}T00:00:00Z`) - 30 * DAY_MS;
  while ([0, 6].includes(new Date(ms).getUTCDay())) ms -= DAY_MS;
  return isoDate(ms);
}

/** The number a pl-PL currency text shows ("1 318,08 zł" → 1318.08). */
const plnNumber = (text) => Number(text.replace(/[^\d,-]/g, '').replace(',', '.'));

/** The positions page opened, its quick-add form shown. */
async function openQuickAdd(page) {
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.getByTestId('portfolio-add-asset').click();
  const form = page.getByTestId('quick-add-form');
  await form.waitFor();
  return form;
}

test('a USD purchase dated last month moves the net worth by quantity × close × that day’s NBP rate', async () => {
  const day = lastMonthWeekday();
  const close = 187.25;
  const quantity = 3;
  const rate = nbp.mid('USD', day);
  assert.ok(rate, `the fake NBP has a USD rate for ${day}`);
  const image = await buildImage((call, now) => {
    // The stored close of that day (and the days before it), and the same price and rate as the
    // latest known ones, so the position is valued at what it cost.
    const rows = [0, 1, 2, 3].map((back) => ({
      ticker: 'AAPL',
      date: isoDate(Date.parse(`${day}T00:00:00Z`) - back * DAY_MS),
      close: close - back,
      currency: 'USD',
    }));
    call('prices.upsertHistory', { rows, source: 'import' });
    call('rows.insert', {
      table: 'marketCache',
      now,
      values: [
        { ticker: 'AAPL', price: close, currency: 'USD', timestamp: now, asOfDate: day, source: 'manual' },
        { ticker: 'USDPLN=X', price: rate, currency: 'PLN', timestamp: now },
      ],
    });
  }, { seed: true });

  await storeImage(browser.context, server.url, image);

  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  const netWorth = page.getByTestId('portfolio-net-worth');
  await page.waitForFunction(() => !document.querySelector('[data-testid="portfolio-net-worth"]')?.textContent?.includes('…'));
  const before = plnNumber((await netWorth.textContent()).split(':')[1]);

  await page.getByTestId('portfolio-add-asset').click();
  const form = page.getByTestId('quick-add-form');
  await form.waitFor();
  await page.screenshot({ path: `${SHOTS}quickadd-desktop.png` });
  await form.getByTestId('quick-add-ticker').fill('AAPL');
  await form.getByText('Sub-portfel (Cel)').waitFor(); // the stored asset's mode is read
  await form.getByTestId('quick-add-quantity').fill(String(quantity));
  await form.getByTestId('quick-add-date').fill(day);
  await form.getByTestId('quick-add-submit').click();

  const notice = page.getByTestId('portfolio-notice');
  await notice.waitFor({ timeout: 15000 });
  assert.equal(await notice.textContent(), `Dodano ${quantity} AAPL po ${close} USD`);
  const coversDay = (path) => {
    const match = /\/rates\/a\/usd\/(\d{4}-\d{2}-\d{2})(?:\/(\d{4}-\d{2}-\d{2}))?/i.exec(path);
    return match !== null && match[1] <= day && day <= (match[2] ?? match[1]);
  };
  assert.ok(nbp.requests.some(coversDay), `the rate of the purchase day came from NBP: ${nbp.requests.join(' ')}`);

  const expected = Math.round((before + quantity * close * rate) * 100) / 100;
  await page.waitForFunction(
    (want) => {
      const text = document.querySelector('[data-testid="portfolio-net-worth"]')?.textContent ?? '';
      const value = Number(text.split(':')[1].replace(/[^\d,-]/g, '').replace(',', '.'));
      return Math.abs(value - want) < 0.005;
    },
    expected,
    { timeout: 15000 },
  );
});

test('the form at phone width, with a field’s message', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 390, height: 844 });
  const form = await openQuickAdd(page);
  await form.getByTestId('quick-add-ticker').fill('AAPL');
  await form.getByTestId('quick-add-price').fill('0');
  await form.getByTestId('quick-add-submit').click();
  await form.getByTestId('quick-add-error').waitFor();
  assert.equal(await form.getByTestId('quick-add-error').textContent(), 'Cena musi być większa od 0');
  assert.equal(await form.getByTestId('quick-add-price').inputValue(), '0');
  await page.screenshot({ path: `${SHOTS}quickadd-phone.png`, fullPage: true });
});

test('a manual entry paid from account cash shows the shortfall, and the top-up saves it', async () => {
  const page = await browser.context.newPage();
  const form = await openQuickAdd(page);
  await form.getByTestId('quick-add-tab-manual').click();
  await form.getByTestId('quick-add-manual-name').fill('Złoto w sejfie');
  await form.getByTestId('quick-add-manual-type').selectOption('COMMODITY');
  await form.getByTestId('quick-add-manual-value').fill('12000');
  await form.getByTestId('quick-add-funding-external-checkbox').uncheck();
  await form.getByTestId('quick-add-funding-available').waitFor();
  await form.getByTestId('quick-add-submit').click();
  const shortfall = form.getByTestId('quick-add-funding-shortfall');
  await shortfall.waitFor();
  assert.match(await shortfall.textContent(), /Brakuje 12\s000,00\szł na koncie w dniu zakupu\./);
  await page.screenshot({ path: `${SHOTS}quickadd-shortfall.png` });
  await form.getByTestId('quick-add-funding-top-up').click();
  const notice = page.getByTestId('portfolio-notice');
  await notice.waitFor();
  assert.equal(await notice.textContent(), 'Dodano wpis ręczny: Złoto w sejfie (12000.00 PLN)');
});

test('a purchase refused for a missing NBP rate keeps the focus on the button that sent it', async () => {
  // The fake NBP knows no CZK rate: the stored close is found, the rate is not.
  const day = lastMonthWeekday();
  const image = await buildImage((call, now) => {
    call('rows.insert', { table: 'assets', now, values: [{ ticker: 'CEZ', name: 'ČEZ', type: 'STOCK', metadata: { currency: 'CZK' } }] });
    call('prices.upsertHistory', { rows: [{ ticker: 'CEZ', date: day, close: 950, currency: 'CZK' }], source: 'import' });
  });
  await storeImage(browser.context, server.url, image);
  const page = await browser.context.newPage();
  const form = await openQuickAdd(page);
  await form.getByTestId('quick-add-ticker').fill('CEZ');
  await form.getByText('Sub-portfel (Cel)').waitFor();
  await form.getByTestId('quick-add-date').fill(day);
  await form.getByTestId('quick-add-submit').focus();
  await page.keyboard.press('Enter');
  await form.getByTestId('quick-add-error').waitFor({ timeout: 15000 });
  assert.equal(await form.getByTestId('quick-add-error').textContent(), `Brak kursu NBP CZK dla ${day} — spróbuj ponownie później`);
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'quick-add-submit', null, { timeout: 5000 }).catch(() => {});
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName), 'quick-add-submit');
});

test('a sub-portfolio deleted in another window after it was chosen: the form shows none chosen and the new asset gets none', async () => {
  const image = await buildImage((call, now) => {
    call('rows.insert', { table: 'subPortfolios', now, values: [{ id: 'gone', name: 'Emerytura' }] });
  });
  await storeImage(browser.context, server.url, image);
  const page = await browser.context.newPage();
  const form = await openQuickAdd(page);
  await form.getByTestId('quick-add-ticker').fill('NOWY1');
  await form.getByTestId('quick-add-manual-ticker').click();
  await form.getByTestId('quick-add-manual-ticker-type').selectOption('STOCK');
  await form.getByTestId('quick-add-manual-ticker-currency').selectOption('PLN');
  await form.getByTestId('quick-add-sub-portfolio').selectOption('gone');
  await form.getByTestId('quick-add-price').fill('10');
  // The other window's deletion reaches this one as a change of the data.
  await page.evaluate(() =>
    globalThis.__vexilorAutomation.relataMutate((db) => db.call('accounts.subPortfolioDelete', { id: 'gone' })),
  );
  await form.getByTestId('quick-add-sub-portfolio').locator('option', { hasText: 'Emerytura' }).waitFor({ state: 'detached' });
  assert.equal(await form.getByTestId('quick-add-sub-portfolio').inputValue(), '');
  await form.getByTestId('quick-add-submit').click();
  await page.getByTestId('portfolio-notice').getByText('Dodano 1 NOWY1 po 10 PLN').waitFor();
  const assigned = await page.evaluate(
    () => globalThis.__vexilorAutomation.getRelataDb().call('rows.select', { table: 'assets', where: { ticker: 'NOWY1' } })[0].subPortfolioId,
  );
  assert.equal(assigned, null);
});
