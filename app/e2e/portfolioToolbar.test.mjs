// The portfolio page driven from the keyboard and checked by axe-core: the saved sort and filters (an
// old stored view among them), where the focus goes when a panel, the banner, a filter row or an
// unpin button leaves the page, a structure whose shares run far past 100 % because of a debt, a
// damaged stored classification, names of one very long word at phone width, a sort chosen a moment
// before a reload, and the count a filter chip leaves, told to a screen reader.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { test } from 'node:test';
import { buildImage, storeImage, waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const AXE = resolve(import.meta.dirname, '../node_modules/axe-core/axe.min.js');
const DAY_MS = 86_400_000;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

/*
 * A stock pinned to a sub-portfolio (with a theme of one very long word), an ETF, a stock without a
 * price, a stock with a damaged classification, a flat of 300,000 and a mortgage of 306,500 on a
 * liability account: a net worth of 100 PLN. The cash account's name is one long word. The saved view
 * was written by an older version: the ETF twice and a type this one does not know, only positions
 * with a warning, filters open.
 */
let stored = false;
async function openPortfolio(page, search = '') {
  if (!stored) {
    const image = await buildImage((call, now) => {
      const general = call('rows.select', { table: 'accounts' })[0].id;
      const insert = (table, values) => call('rows.insert', { table, now, values });
      insert('sub_portfolios', [{ id: 'sp', name: 'Emerytura' }]);
      insert('accounts', [
        { id: 'cash', name: 'SkarbonkaNaWakacjeIRemontMieszkania'.repeat(3), institution: 'Bank', type: 'CASH', currency: 'PLN' },
        { id: 'debt', name: 'Kredyty', institution: 'Bank', type: 'LIABILITY', currency: 'PLN' },
      ]);
      const manual = { isManual: true, currency: 'PLN' };
      insert('assets', [
        {
          id: 'pkn',
          ticker: 'PKN',
          name: 'Orlen',
          type: 'STOCK',
          subPortfolioId: 'sp',
          metadata: { ...manual, dimensions: { sector: 'EnergetykaKonwencjonalnaIOdnawialna'.repeat(3) } },
        },
        { id: 'etf', ticker: 'ETFW', name: 'ETF Świat', type: 'ETF', metadata: manual },
        { id: 'nopr', ticker: 'NOPR', name: 'Bez ceny', type: 'STOCK', metadata: { currency: 'PLN' } },
        { id: 'flat', ticker: 'FLAT', name: 'Mieszkanie', type: 'REAL_ESTATE', metadata: manual },
        { id: 'loan', ticker: 'HIPO', name: 'Kredyt hipoteczny', type: 'LIABILITY', metadata: manual },
        // Classification written by hand or by another program: only the text value is a value.
        {
          id: 'dmg',
          ticker: 'DMG',
          name: 'Uszkodzona klasyfikacja',
          type: 'STOCK',
          metadata: { ...manual, dimensions: { region: { code: 'PL' }, sector: 12, assetClass: 'equity' } },
        },
      ]);
      const tx = (assetId, accountId, type, quantity, price) => ({
        assetId,
        accountId,
        type,
        date: now - 30 * DAY_MS,
        quantity,
        price,
        currency: 'PLN',
        fxRate: 1,
        fee: 0,
      });
      insert('transactions', [
        tx('', general, 'DEPOSIT', 1, 6160),
        tx('dmg', general, 'BUY', 1, 10),
        tx('pkn', general, 'BUY', 100, 60),
        tx('etf', general, 'BUY', 10, 10),
        tx('nopr', general, 'BUY', 5, 10),
        tx('flat', 'debt', 'BUY', 1, 300000),
        tx('loan', 'debt', 'BUY', 1, 306500),
      ]);
      const date = new Date(now - DAY_MS).toISOString().slice(0, 10);
      for (const [ticker, amount] of [
        ['PKN', '65'],
        ['ETFW', '10'],
        ['DMG', '10'],
        ['FLAT', '300000'],
        ['HIPO', '306500'],
      ])
        call('valuation.saveManualPrice', { ticker, date, close: { amount, currency: 'PLN' }, now, localOffsetMinutes: 0 });
      insert('app_settings', [
        { key: 'portfolio_view', value: '{"sort":"name","types":["ETF","ETF","XYZ"],"warningsOnly":true,"filtersOpen":true}' },
      ]);
    });
    await storeImage(browser.context, server.url, image);
    stored = true;
  }
  await page.goto(`${server.url}/portfolio${search}`);
  await waitForApp(page);
}

/** axe-core's serious and critical faults on the page as it stands. */
async function axeFaults(page, where) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  if (!(await page.evaluate(() => 'axe' in globalThis))) await page.addScriptTag({ path: AXE });
  const violations = await page.evaluate(async () => {
    const result = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  return violations.map((v) => `${where} — ${v}`);
}

const focusedName = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e === document.body ? '(nothing)' : (e?.getAttribute('aria-label') ?? e?.textContent ?? '').trim();
  });

/** Presses Enter on a control, as a keyboard user would. */
async function press(locator) {
  await locator.focus();
  await locator.page().keyboard.press('Enter');
}

test('an old saved view counts each chosen type once, and the open filters and cash pass axe in both themes', async () => {
  const faults = [];
  for (const colorScheme of ['light', 'dark']) {
    const page = await browser.context.newPage();
    await page.emulateMedia({ colorScheme });
    await openPortfolio(page);
    await page.getByLabel('Sortuj').waitFor({ timeout: 20000 });
    const toolbar = page.getByTestId('portfolio-toolbar');
    // The ETF chosen twice and the warnings: two filters; the unknown type is no filter at all.
    assert.equal(await toolbar.getByRole('button', { name: /^Filtry/ }).textContent(), 'Filtry (2)');
    assert.match(await toolbar.textContent(), /\d z 5 pozycji/);
    assert.equal(await page.getByLabel('Sortuj').inputValue(), 'name');
    // A chip is named by what it shows, so it can be said aloud; the full type name is its tooltip.
    const realEstate = toolbar.getByRole('button', { name: 'Nieruch. 1', exact: true });
    assert.equal(await realEstate.getAttribute('title'), 'Nieruchomości (1)');
    assert.equal(await toolbar.getByRole('button', { name: 'ETF 1', exact: true }).getAttribute('aria-pressed'), 'true');
    await page.getByTestId('portfolio-summary').getByRole('button', { expanded: false }).click();
    await page.getByTestId('cash-balances').waitFor();
    faults.push(...(await axeFaults(page, colorScheme)));
    await page.screenshot({ path: `${SHOTS}portfolio-filters-${colorScheme}.png`, fullPage: true });
    await page.close();
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(browser.consoleErrors, []);
});

test('the focus stays on the page when the filter row, a panel, the banner or an unpin button goes away', async () => {
  const page = await browser.context.newPage();
  await openPortfolio(page);
  await page.getByLabel('Sortuj').waitFor({ timeout: 20000 });

  const focus = {};
  await press(page.getByRole('button', { name: 'Wyczyść', exact: true }));
  focus['Wyczyść'] = await focusedName(page);

  await press(page.getByTestId('portfolio-add-asset'));
  await page.getByTestId('panel-add').waitFor();
  await press(page.getByRole('button', { name: 'Anuluj', exact: true }));
  await page.getByTestId('panel-add').waitFor({ state: 'detached' });
  focus['Anuluj'] = await focusedName(page);

  // A deposit saved from the keyboard: the panel closes and the banner says so.
  await press(page.getByTestId('portfolio-deposit'));
  const form = page.getByTestId('cash-operation-form');
  await form.getByLabel('Kwota (PLN)').fill('250');
  await press(form.getByRole('button', { name: 'Zapisz wpłatę' }));
  await page.getByTestId('portfolio-notice').waitFor();
  focus['Zapisz wpłatę'] = await focusedName(page);
  await press(page.getByRole('status').getByRole('button', { name: 'Zamknij' }));
  await page.getByTestId('portfolio-notice').waitFor({ state: 'detached' });
  focus['Zamknij'] = await focusedName(page);

  const pkn = page.locator('[data-testid="position-row"][data-ticker="PKN"]');
  await press(pkn.getByRole('button', { name: '✕ Odpnij' }));
  await pkn.getByRole('button', { name: '✕ Odpnij' }).waitFor({ state: 'detached' });
  focus['✕ Odpnij'] = await focusedName(page);

  assert.deepEqual(focus, {
    'Wyczyść': 'Filtry',
    'Anuluj': 'Dodaj aktywa',
    'Zapisz wpłatę': 'Wpłać',
    'Zamknij': 'Wpłać',
    '✕ Odpnij': 'Edytuj parametry PKN',
  });
  assert.deepEqual(browser.consoleErrors, []);
});

test('with a debt almost as large as the flat, a share far above 100 % stays inside its card', async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const page = await browser.context.newPage();
    await page.setViewportSize(viewport);
    await openPortfolio(page, '?widok=struktura');
    await page.getByTestId('allocation-bars').waitFor({ timeout: 20000 });
    const shares = await page.getByTestId('allocation-row').evaluateAll((rows) =>
      rows.map((row) => {
        const share = row.querySelector('[data-testid="allocation-share"]');
        const card = row.closest('[data-testid="allocation-bars"]').getBoundingClientRect();
        const text = document.createRange();
        text.selectNodeContents(share);
        return {
          label: row.querySelector('span')?.textContent,
          share: share.textContent,
          bar: row.querySelector('[role=meter]').getAttribute('aria-valuenow'),
          inside: text.getBoundingClientRect().right <= card.right,
        };
      }),
    );
    const flat = shares.find((s) => s.label === 'Nieruchomości');
    assert.ok(/^\d+\.\d\d%$/.test(flat.share) && Number(flat.share.slice(0, -1)) > 10000, flat.share);
    assert.equal(flat.bar, '100');
    assert.deepEqual(
      shares.filter((s) => !s.inside),
      [],
      `${viewport.width}px`,
    );
    await page.screenshot({ path: `${SHOTS}structure-debt-${viewport.width}.png`, fullPage: true });
    await page.close();
  }
});

test('a position whose stored classification is damaged shows the valid part, and the list the rest', async () => {
  const page = await browser.context.newPage();
  await openPortfolio(page);
  await page.getByLabel('Sortuj').waitFor({ timeout: 20000 });
  // The filters another test left may hide the row.
  const clear = page.getByRole('button', { name: 'Wyczyść', exact: true });
  if (await clear.count()) await clear.click();
  const row = page.locator('[data-testid="position-row"][data-ticker="DMG"]');
  await row.waitFor();
  assert.deepEqual(await row.locator('.font-normal').allTextContents(), ['Akcje']);
  assert.equal(await page.getByTestId('position-row').count(), 5);
  // Its dialog opens too, and closes back onto the row.
  const edit = row.getByRole('button', { name: 'Edytuj parametry DMG' });
  await press(edit);
  await page.getByTestId('asset-hub').waitFor();
  await page.keyboard.press('Escape');
  await page.getByTestId('asset-hub').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
  assert.equal(await focusedName(page), 'Edytuj parametry DMG');
  assert.deepEqual(browser.consoleErrors, []);
});

test('names of one very long word wrap at phone width: cash balances, a theme badge, a structure label', async () => {
  const widths = {};
  for (const search of ['#gotowka', '?widok=struktura&wymiar=temat']) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 390, height: 844 });
    await openPortfolio(page, search);
    await page.getByTestId(search === '#gotowka' ? 'cash-balances' : 'allocation-bars').waitFor({ timeout: 20000 });
    widths[search] = await page.evaluate(() => document.documentElement.scrollWidth);
    await page.screenshot({ path: `${SHOTS}portfolio-long-names${search.startsWith('#') ? '' : '-structure'}-phone.png`, fullPage: true });
    await page.close();
  }
  assert.deepEqual(widths, { '#gotowka': 390, '?widok=struktura&wymiar=temat': 390 });
});

test('a sort chosen a moment before the page is reloaded is the sort after it', async () => {
  const page = await browser.context.newPage();
  await openPortfolio(page);
  await page.getByLabel('Sortuj').waitFor({ timeout: 20000 });
  // The last save of a page being left is handed to the save worker once it runs.
  await page.evaluate(() => navigator.serviceWorker.ready);
  const chosen = {};
  for (const sort of ['type', 'pnl-asc']) {
    await page.getByLabel('Sortuj').selectOption(sort);
    // Well inside the half second after which a chosen view is saved.
    await page.reload();
    await waitForApp(page);
    await page.getByLabel('Sortuj').waitFor({ timeout: 20000 });
    chosen[sort] = await page.getByLabel('Sortuj').inputValue();
  }
  assert.deepEqual(chosen, { type: 'type', 'pnl-asc': 'pnl-asc' });
});

test('the count a filter chip leaves is told to a screen reader, from the first filter on', async () => {
  const page = await browser.context.newPage();
  await openPortfolio(page);
  const toolbar = page.getByTestId('portfolio-toolbar');
  await page.getByLabel('Sortuj').waitFor({ timeout: 20000 });
  // The view the tests before left: no filter on, the chips shown.
  const clear = toolbar.getByRole('button', { name: 'Wyczyść', exact: true });
  if ((await clear.count()) > 0) await press(clear);
  await toolbar.getByText(/z 5 pozycji/).waitFor({ state: 'detached' });
  const filters = toolbar.getByRole('button', { name: /^Filtry/ });
  if ((await filters.getAttribute('aria-expanded')) === 'false') await press(filters);
  // A screen reader reads out what comes into a region it knew before, not always a region that comes with its text.
  const live = toolbar.locator('[aria-live=polite], [role=status]');
  assert.equal(await live.count(), 1, 'no live region waits in the toolbar while no filter is on');
  await press(toolbar.getByRole('button', { name: 'ETF 1', exact: true }));
  await live.getByText('1 z 5 pozycji').waitFor();
  await page.close();
});
