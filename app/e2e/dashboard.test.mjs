// The dashboard on a small database holding one purchase: net worth, returns against the benchmark
// and contributions, on a desktop and a phone screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { waitForApp, writeStoredImage, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const CALL = resolve(import.meta.dirname, '../../build/core/vexilor-call');
const NOW = Date.now();
const DAY = 86_400_000;
const day = (ms) => new Date(ms).toISOString().slice(0, 10);
const TODAY = day(NOW);
const START = '2024-01-02';
const START_MS = Date.parse(`${START}T00:00:00Z`);

let server;
let browser;
let work;

/** A database image written by the core's command-line caller: migrated, then `fill(insert)`. */
function imageOf(name, fill) {
  const file = join(work, `${name}.db`);
  writeFileSync(file, new Uint8Array(0));
  const call = (op, args) =>
    execFileSync(CALL, ['--db', file, '--save', op], { input: JSON.stringify(args), encoding: 'utf8' });
  call('db.migrate', {});
  fill((table, values) => call('rows.insert', { table, values, now: NOW }));
  return Array.from(readFileSync(file));
}

const buildImage = () => imageOf('dashboard', (insert) => {
  insert('accounts', [
    { id: 'acc-1', name: 'Konto maklerskie', institution: 'Dom maklerski', type: 'REGULAR', currency: 'PLN' },
  ]);
  insert('assets', [{ id: 'asset-1', ticker: 'PKN', name: 'Orlen', type: 'STOCK' }]);
  insert('transactions', [
    { id: 'tx-1', assetId: '', accountId: 'acc-1', type: 'DEPOSIT', date: START_MS, quantity: 1, price: 10000, currency: 'PLN' },
    { id: 'tx-2', assetId: 'asset-1', accountId: 'acc-1', type: 'BUY', date: START_MS, quantity: 100, price: 60, currency: 'PLN' },
  ]);
  insert('priceHistory', [
    { ticker: 'PKN', date: START, close: 60, currency: 'PLN', source: 'sync' },
    { ticker: 'PKN', date: day(NOW - 2 * DAY), close: 66, currency: 'PLN', source: 'sync' },
    { ticker: 'IWDA.AS', date: '2023-12-29', close: 80, currency: 'EUR', source: 'sync' },
    { ticker: 'IWDA.AS', date: day(NOW - 2 * DAY), close: 100, currency: 'EUR', source: 'sync' },
  ]);
  insert('fxHistory', [
    { currency: 'EUR', date: '2023-12-29', mid: 4.4 },
    { currency: 'EUR', date: day(NOW - 2 * DAY), mid: 4.4 },
  ]);
});

shareBrowser((started) => ({ server, browser } = started));
before(() => {
  work = mkdtempSync(join(tmpdir(), 'vexilor-dashboard-'));
});
after(() => {
  rmSync(work, { recursive: true, force: true });
});

test('the dashboard shows net worth, returns against the benchmark and contributions of a purchase', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/settings`);
  await waitForApp(page);
  await writeStoredImage(page, buildImage());
  await page.goto(`${server.url}/`);
  await waitForApp(page);

  // The first page of the run also compiles the engine: give it time.
  await page.getByTestId('net-worth-hero').waitFor({ timeout: 60000 });
  await page.getByTestId('returns-twr-value').waitFor({ timeout: 20000 });
  const twr = await page.getByTestId('returns-twr').textContent();
  // 10,000 zł became 4,000 zł of cash and 100 shares at 66 zł: 6 % over the whole period.
  assert.match(twr, /łącznie \+6,00%/);
  assert.match(await page.getByTestId('returns-mwr').textContent(), /\+/);
  assert.match(await page.getByTestId('returns-card').textContent(), /zawiera instrumenty bez źródła cen \(1\): Orlen/);

  // The benchmark in PLN: 80 -> 100 EUR at one rate is +25 %; the difference in percentage points.
  const index = await page.getByTestId('benchmark-index').textContent();
  assert.match(index, /\+25,00%|rocznie/);
  assert.match(await page.getByTestId('benchmark-diff').textContent(), /pp/);
  assert.match(await page.getByTestId('benchmark-notes').textContent(), /w PLN/);

  const contributions = await page.getByTestId('contributions-card').textContent();
  assert.match(contributions, /Wkład własny/);
  assert.match(contributions, /10\s000,00\s*zł/);
  assert.match(contributions, /inflacja wg danych do \d\d\.\d{4}/);

  await page.screenshot({ path: `${SHOTS}dashboard-desktop.png`, fullPage: true });

  // A shorter period starts when the activity does, so it reads "od" the first day.
  await page.getByTestId('period-YTD').click();
  await page.getByTestId('returns-twr').waitFor();

  await page.setViewportSize({ width: 390, height: 844 });
  await page.getByTestId('period-ALL').click();
  await page.getByTestId('returns-twr-value').waitFor();
  await page.screenshot({ path: `${SHOTS}dashboard-phone.png`, fullPage: true });
  assert.deepEqual(browser.consoleErrors, []);
  void TODAY;
});

/** Where the focus is: the element's role (or tag), test id and text. */
const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return 'body';
    return `${a.getAttribute('role') ?? a.tagName.toLowerCase()} ${a.dataset.testid ?? ''} ${a.textContent?.slice(0, 30) ?? ''}`.trim();
  });

test('buttons and forms of the dashboard that go away hand the keyboard focus on', async () => {
  // A priced stock whose only close is two years old: its own source makes the figures hidden until asked for.
  const stale = imageOf('stale', (insert) => {
    insert('subPortfolios', [{ id: 'sp', name: 'Emerytura' }]);
    insert('accounts', [{ id: 'acc-1', name: 'Konto', institution: 'Dom maklerski', type: 'REGULAR', currency: 'PLN' }]);
    insert('priceSources', [
      { name: 'Arkusz', kind: 'sheet', urlTemplate: 'http://127.0.0.1:1/x.csv', mapping: {}, assetTypes: ['STOCK'], tickerMap: {}, position: 1 },
    ]);
    insert('assets', [{ id: 'asset-1', ticker: 'PKN', name: 'Orlen', type: 'STOCK' }]);
    insert('transactions', [
      { id: 'tx-1', assetId: '', accountId: 'acc-1', type: 'DEPOSIT', date: START_MS, quantity: 1, price: 10000, currency: 'PLN' },
      { id: 'tx-2', assetId: 'asset-1', accountId: 'acc-1', type: 'BUY', date: START_MS, quantity: 100, price: 60, currency: 'PLN' },
    ]);
    insert('priceHistory', [{ ticker: 'PKN', date: START, close: 60, currency: 'PLN', source: 'sync' }]);
  });
  const page = await browser.context.newPage();
  // The clock is the page's own, so the wait before the next price refresh can be skipped.
  await page.clock.install();
  await page.goto(`${server.url}/settings`);
  await waitForApp(page);
  await writeStoredImage(page, stale);
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  // The returns' own figures are in the period's panel; the benchmark and contributions follow it in the card.
  const returns = page.getByRole('tabpanel');
  const benchmark = page.getByTestId('benchmark-card');
  const contributions = page.getByTestId('contributions-card');
  const showAnyway = (card) => card.getByRole('button', { name: 'Pokaż mimo to' });
  await showAnyway(benchmark).waitFor({ timeout: 60000 });

  // While the next price refresh waits, its button keeps the focus of a press (it is only marked
  // disabled); once it has refreshed, closing the results hands their button's focus back to it.
  const refresh = page.getByTestId('refresh-prices');
  await refresh.focus();
  assert.equal(await refresh.getAttribute('aria-disabled'), 'true');
  await page.keyboard.press('Enter');
  assert.match(await focused(page), /refresh-prices/);
  await page.clock.fastForward(61_000);
  await page.waitForFunction(() => !document.querySelector('[data-testid=refresh-prices]').hasAttribute('aria-disabled'));
  // Its results are announced: they land in a live region that was in the page before them.
  const status = page.getByTestId('refresh-status');
  assert.equal(await status.getAttribute('role'), 'status');
  await page.keyboard.press('Enter');
  const results = status.getByTestId('refresh-results');
  await results.waitFor();
  assert.match(await focused(page), /refresh-prices/);
  await results.getByRole('button', { name: 'Zamknij' }).focus();
  await page.keyboard.press('Enter');
  await results.waitFor({ state: 'detached' });
  assert.match(await focused(page), /refresh-prices/);

  // The period's panel takes the focus after the tabs, and shows it.
  await page.getByTestId('period-ALL').focus();
  await page.keyboard.press('Tab');
  assert.match(await focused(page), /^tabpanel/);
  const ring = await page.evaluate(() => getComputedStyle(document.activeElement).boxShadow);
  assert.notEqual(ring, 'none', 'the focused panel shows no focus ring');

  // "Pokaż mimo to" goes with the figures it uncovers: the focus goes to them.
  await showAnyway(benchmark).focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('benchmark-portfolio-value').waitFor();
  assert.equal(await benchmark.evaluate((card) => card.contains(document.activeElement)), true, await focused(page));
  await page.getByTestId('period-1Y').click();
  await showAnyway(returns).focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('returns-twr-value').waitFor();
  assert.match(await focused(page), /^tabpanel/);
  await showAnyway(contributions).focus();
  await page.keyboard.press('Enter');
  await showAnyway(contributions).waitFor({ state: 'detached' });
  assert.match(await focused(page), /^group/);

  // A custom benchmark: a refused ticker marks the field and names the reason; a saved one closes the
  // form, and the focus goes back to the select.
  const picker = page.getByTestId('benchmark-picker');
  await picker.selectOption('__custom__');
  const input = page.getByTestId('benchmark-custom-input');
  await input.fill('manual_x');
  // Refused from its button, the form hands the focus to the field, which its message describes.
  await page.getByTestId('benchmark-custom-form').getByRole('button', { name: 'Zapisz' }).click();
  await page.getByText('Aktywo ręczne nie może być benchmarkiem').waitFor();
  assert.match(await focused(page), /benchmark-custom-input/);
  assert.equal(await input.getAttribute('aria-invalid'), 'true');
  const described = await input.getAttribute('aria-describedby');
  assert.equal(await page.locator(`[id="${described}"]`).textContent(), 'Aktywo ręczne nie może być benchmarkiem');
  await input.fill(' vwce.de ');
  await input.press('Enter');
  await page.getByTestId('benchmark-custom-form').waitFor({ state: 'detached' });
  assert.match(await focused(page), /^select benchmark-picker/);

  // Hiding the guide takes its card away: the focus goes to the page's content.
  const next = page.getByTestId('guide-next');
  await next.getByRole('button', { name: 'Ukryj' }).focus();
  await page.keyboard.press('Enter');
  await next.waitFor({ state: 'detached' });
  assert.match(await focused(page), /^main/);
  await page.screenshot({ path: `${SHOTS}dashboard-focus.png`, fullPage: true });

  // A switch of the sub-portfolio passes through the loading state: the pressed pill keeps the focus.
  await page.getByTestId('pill-sp').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('dashboard-empty').waitFor();
  assert.match(await focused(page), /pill-sp/);
  await page.getByTestId('pill-all').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('net-worth-hero').waitFor();
  assert.match(await focused(page), /pill-all/);

  // On an empty database, skipping the price source leaves "Podłącz" beside where "Pomiń" was.
  await writeStoredImage(page, imageOf('empty', () => {}));
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  await page.getByRole('button', { name: 'Pomiń' }).focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('guide-source-skipped').waitFor();
  assert.match(await focused(page), /Podłącz$/);
  assert.deepEqual(browser.consoleErrors, []);
});
