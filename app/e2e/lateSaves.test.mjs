// Saves that end after the user has moved on: a purchase in a foreign currency waits for NBP's rate
// of its day, and meanwhile a hurried user closes the form and opens another (or the same) one. The
// purchase is written once and announced, and the form open by then stays open.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { startFakeNbp } from '../tests/fakes/nbp-server.mjs';
import { shareBrowser, waitForApp } from './harness.mjs';

const NBP_DELAY_MS = 2500;
let server;
let browser;
let nbp;
let nbpAnswered = Promise.resolve();

shareBrowser((started) => {
  ({ server, browser } = started);
});
after(() => nbp?.close());

/** NBP answers through the fake, each answer held back, so a save waits on it for a while. */
async function slowNbp() {
  nbp ??= await startFakeNbp();
  await browser.context.unroute((url) => url.hostname === 'api.nbp.pl').catch(() => {});
  await browser.context.route(
    (url) => url.hostname === 'api.nbp.pl',
    async (route) => {
      const answered = (async () => {
        await new Promise((resolve) => setTimeout(resolve, NBP_DELAY_MS));
        const url = new URL(route.request().url());
        const response = await route.fetch({ url: `${nbp.origin}${url.pathname}${url.search}` });
        await route.fulfill({ response, headers: { ...response.headers(), 'access-control-allow-origin': '*' } });
      })();
      nbpAnswered = answered;
      await answered;
    },
  );
}

/** A weekday about a month before today. */
function lastMonthWeekday() {
  let ms = Date.parse(`${new Date().toISOString().slice(0, 10)}T00:00:00Z`) - 30 * 86_400_000;
  while ([0, 6].includes(new Date(ms).getUTCDay())) ms -= 86_400_000;
  return new Date(ms).toISOString().slice(0, 10);
}

/** The portfolio with USDZ, a stock quoted in USD, held on "Ogólne". */
async function openPortfolio() {
  await slowNbp();
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    if (auto.getRelataDb().first(s.assets, { ticker: 'USDZ' })) return;
    await auto.relataMutate((db) => {
      const account = db.select(s.accounts).find((a) => a.name === 'Ogólne');
      const usd = db.insert(s.assets, { ticker: 'USDZ', name: 'Spółka dolarowa', type: 'STOCK', metadata: { currency: 'USD' } });
      db.insert(s.transactions, { assetId: usd.id, accountId: account.id, type: 'BUY', date: Date.UTC(2025, 0, 2), quantity: 1, price: 10, currency: 'USD', fxRate: 4, fee: 0 });
    });
  });
  return page;
}

/** The USDZ purchases written, as "quantity@price". */
const usdzBuys = (page) =>
  page.evaluate(() => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    const usd = auto.getRelataDb().first(s.assets, { ticker: 'USDZ' });
    return auto
      .getRelataDb()
      .select(s.transactions)
      .filter((t) => t.assetId === usd.id && t.type === 'BUY')
      .map((t) => `${t.quantity}@${t.price}`)
      .sort();
  });

test('an asset purchase that lands after its dialog was closed and opened again leaves the new opening open', async () => {
  const page = await openPortfolio();
  const opener = page.getByRole('button', { name: 'Edytuj parametry USDZ' });
  const hub = page.getByTestId('asset-hub');
  await opener.click();
  await hub.getByRole('button', { name: 'Kup' }).click();
  const form = hub.getByTestId('quick-buy');
  await form.getByLabel('Ilość').fill('2');
  await form.getByLabel(/^Cena/).fill('11,5');
  await form.getByRole('button', { name: 'Dodaj transakcję' }).click();
  await form.getByRole('button', { name: 'Zapisywanie...' }).waitFor();

  // Closed while the rate is awaited, and opened again at once.
  await page.keyboard.press('Escape');
  await hub.waitFor({ state: 'detached' });
  await opener.click();
  await hub.getByRole('button', { name: 'Kup' }).waitFor();
  await nbpAnswered;
  // The save ends once the page has the answer: its purchase is then written.
  await page.waitForFunction(() => {
    const auto = globalThis.__vexilorAutomation;
    return auto.getRelataDb().select(auto.schema.transactions).filter((t) => t.type === 'BUY').length === 2;
  });
  await page.waitForTimeout(300);

  assert.deepEqual(await usdzBuys(page), ['1@10', '2@11.5'], 'the purchase is written once');
  assert.ok(await hub.isVisible(), 'the dialog opened again is still open');
  await hub.getByRole('button', { name: 'Kup' }).click();
  assert.ok(await hub.getByTestId('quick-buy').isVisible());
});

test('a quick-add purchase that lands after its panel was swapped for the deposit form leaves that form open', async () => {
  const page = await openPortfolio();
  await page.getByTestId('portfolio-add-asset').click();
  const form = page.getByTestId('quick-add-form');
  await form.getByTestId('quick-add-ticker').fill('USDZ');
  await form.getByText('Sub-portfel (Cel)').waitFor();
  await form.getByTestId('quick-add-quantity').fill('3');
  await form.getByTestId('quick-add-date').fill(lastMonthWeekday()); // a day whose rate the page has not yet kept
  await form.getByTestId('quick-add-price').fill('12,25');
  await form.getByTestId('quick-add-submit').click();
  await form.getByRole('button', { name: 'Dodawanie...' }).waitFor();

  // The user gives up waiting and starts a deposit instead.
  await page.getByRole('button', { name: 'Wpłać' }).click();
  const amount = page.getByLabel(/^Kwota/);
  await amount.fill('100');
  await nbpAnswered;
  await page.getByTestId('portfolio-notice').waitFor({ timeout: 10000 });

  assert.deepEqual((await usdzBuys(page)).filter((b) => b === '3@12.25'), ['3@12.25'], 'the purchase is written once');
  assert.equal(await page.getByTestId('portfolio-notice').textContent(), 'Dodano 3 USDZ po 12.25 USD');
  assert.ok(await page.getByTestId('panel-deposit').isVisible(), 'the deposit form is still open');
  assert.equal(await amount.inputValue(), '100');
});
