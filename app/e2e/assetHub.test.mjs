import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForApp, shareBrowser } from './harness.mjs';

// The asset dialog from the keyboard: where the focus goes as its forms open and close and as rows
// go away, and the history rows that only the dialog edits (a correction downwards).

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

/** A fresh page on the portfolio screen, the application running. */
async function portfolioPage(viewport) {
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  return page;
}

/**
 * ZZZ bought on "Ogólne" (10 at 100), corrected down by 2 and paid a dividend; held on a second account
 * too. USDZ, quoted in USD, bought once. The dialog of `ticker` opened from the keyboard.
 */
async function open(ticker = 'ZZZ') {
  const page = await portfolioPage();
  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    if (auto.getRelataDb().first(s.assets, { ticker: 'ZZZ' })) return;
    await auto.relataMutate((db) => {
      const account = db.select(s.accounts).find((a) => a.name === 'Ogólne');
      const ike = db.insert(s.accounts, { name: 'IKE', institution: 'Broker', type: 'IKE' });
      const asset = db.insert(s.assets, { ticker: 'ZZZ', name: 'Spółka Zet', type: 'STOCK', metadata: { currency: 'PLN' } });
      const row = (accountId, type, day, quantity, price) =>
        db.insert(s.transactions, { assetId: asset.id, accountId, type, date: Date.UTC(2025, 0, day), quantity, price, currency: 'PLN', fxRate: 1, fee: 0 });
      row(account.id, 'BUY', 2, 10, 100);
      row(account.id, 'PRICE_ADJUSTMENT', 3, -2, 0);
      row(account.id, 'DIVIDEND', 4, 1, 12.5);
      row(ike.id, 'BUY', 5, 1, 100);
      const usd = db.insert(s.assets, { ticker: 'USDZ', name: 'Spółka dolarowa', type: 'STOCK', metadata: { currency: 'USD' } });
      db.insert(s.transactions, { assetId: usd.id, accountId: account.id, type: 'BUY', date: Date.UTC(2025, 0, 2), quantity: 1, price: 10, currency: 'USD', fxRate: 4, fee: 0 });
      const today = new Date().toISOString().slice(0, 10);
      db.insert(s.marketCache, { ticker: 'ZZZ', price: 120, currency: 'PLN', timestamp: Date.now(), asOfDate: today, source: 'manual' });
    });
  });
  const opener = page.getByRole('button', { name: `Edytuj parametry ${ticker}` });
  await opener.focus();
  await page.keyboard.press('Enter');
  const hub = page.getByTestId('asset-hub');
  await hub.waitFor();
  return { page, hub };
}

/** The focused element: its id, else its text or accessible name. */
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e?.id || e?.getAttribute('aria-label') || e?.textContent?.trim() || e?.tagName;
  });

/** Presses the control from the keyboard, then waits until the focus has settled on `expected`. */
async function pressAndExpectFocus(page, control, expected) {
  await control.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(
    (want) => {
      const e = document.activeElement;
      return (e?.id || e?.getAttribute('aria-label') || e?.textContent?.trim()) === want;
    },
    expected,
    { timeout: 5000 },
  ).catch(() => {});
  assert.equal(await focused(page), expected);
}

test('a correction downwards is edited with its negative quantity and stays negative', async () => {
  const { page, hub } = await open();
  await hub.getByRole('tab', { name: 'Historia' }).click();
  const row = hub.getByTestId('hub-history-row').filter({ hasText: 'PRICE_ADJUSTMENT' });
  await row.getByRole('button', { name: 'Edytuj' }).click();
  const form = hub.getByTestId('hub-edit');
  assert.equal(await form.locator('#edit-qty').inputValue(), '-2');
  assert.equal(await form.getByTestId('number-error').count(), 0);
  await form.locator('#edit-qty').fill('-3,5');
  await form.getByLabel('Data').fill('2025-01-06');
  await page.screenshot({ path: `${SHOTS}asset-hub-edit-correction.png` });
  await form.getByRole('button', { name: 'Zapisz', exact: true }).click();
  await form.waitFor({ state: 'detached' });
  const stored = await page.evaluate(() => {
    const auto = globalThis.__vexilorAutomation;
    return auto.getRelataDb().select(auto.schema.transactions, { where: { type: 'PRICE_ADJUSTMENT' } }).map((t) => [t.quantity, t.date]);
  });
  assert.deepEqual(stored, [[-3.5, Date.UTC(2025, 0, 6)]]);
});

test('from the keyboard the focus follows the forms of the asset dialog and never leaves it', async () => {
  const { page, hub } = await open();

  // A quick form takes the place of its button: the focus goes into it, and back to the button after "Anuluj".
  for (const [button, firstField] of [
    ['Kup', 'quick-quantity'],
    ['Korekta stanu', '+ Zwiększ'],
    ['Dywidenda', 'quick-amount'],
  ]) {
    await pressAndExpectFocus(page, hub.getByRole('button', { name: button, exact: true }), firstField);
    await pressAndExpectFocus(page, hub.getByRole('button', { name: 'Anuluj' }), button);
  }
  // The direction of a correction is told by more than its colour.
  await hub.getByRole('button', { name: 'Korekta stanu', exact: true }).click();
  await hub.getByRole('button', { name: '− Zmniejsz', pressed: false }).click();
  await hub.getByRole('button', { name: '− Zmniejsz', pressed: true }).waitFor();
  await hub.getByRole('button', { name: '+ Zwiększ', pressed: false }).waitFor();
  await hub.getByRole('button', { name: 'Anuluj' }).click();

  // History: the edit and split forms open with the focus on their first field and give it back.
  await hub.getByRole('tab', { name: 'Historia' }).click();
  const rows = hub.getByTestId('hub-history-row');
  await rows.first().waitFor();
  const buy = rows.filter({ hasText: 'BUY' }).first();
  await pressAndExpectFocus(page, buy.getByRole('button', { name: 'Edytuj' }), 'edit-date');
  await pressAndExpectFocus(page, hub.getByTestId('hub-edit').getByRole('button', { name: 'Anuluj' }), 'Edytuj');
  // A saved edit gives the focus back to the row's button too, not to the dialog as a whole.
  const paid = rows.filter({ hasText: 'Dywidenda' });
  await pressAndExpectFocus(page, paid.getByRole('button', { name: 'Edytuj' }), 'edit-date');
  await pressAndExpectFocus(page, hub.getByTestId('hub-edit').getByRole('button', { name: 'Zapisz' }), 'Edytuj');
  await hub.getByTestId('hub-edit').waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-testid="hub-history-row"]')?.textContent.includes('Dywidenda')), true);
  await pressAndExpectFocus(page, buy.getByRole('button', { name: 'Podziel' }), 'split-1');
  await pressAndExpectFocus(page, hub.getByTestId('hub-split').getByRole('button', { name: 'Anuluj' }), 'Podziel');

  // A deleted row takes the focus to the row now in its place, inside the dialog.
  const count = await rows.count();
  const dividend = rows.filter({ hasText: 'Dywidenda' });
  await dividend.getByRole('button', { name: 'Usuń' }).focus();
  await page.keyboard.press('Enter');
  const confirm = page.getByRole('alertdialog');
  await confirm.getByRole('button', { name: 'Usuń' }).click();
  await confirm.waitFor({ state: 'detached' });
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="hub-history-row"]').length === n - 1, count);
  await page.waitForFunction(() => document.activeElement?.closest('[data-testid="hub-history-row"]') !== null, null, { timeout: 5000 }).catch(() => {});
  assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-testid="hub-history-row"]') !== null), true, `focus on ${await focused(page)}`);

  // The account move: its select takes the focus, and "Anuluj" gives it back to the row's button.
  await hub.getByRole('tab', { name: 'Stan posiadania' }).click();
  const move = hub.getByRole('button', { name: 'Zmień konto: Ogólne' });
  await pressAndExpectFocus(page, move, 'move-target');
  await pressAndExpectFocus(page, hub.getByTestId('hub-move').getByRole('button', { name: 'Anuluj' }), 'Zmień konto: Ogólne');
  await page.screenshot({ path: `${SHOTS}asset-hub-inventory-focus.png` });
});

/** A page at `viewport` with one asset bought once on "Ogólne" (and, for a manual asset, its manual close). */
async function pageWithAsset(asset, purchase, { viewport = { width: 1280, height: 800 }, manualClose } = {}) {
  const page = await portfolioPage(viewport);
  await page.evaluate(
    async ({ asset, purchase, manualClose }) => {
      const auto = globalThis.__vexilorAutomation;
      const s = auto.schema;
      await auto.relataMutate((db) => {
        const account = db.select(s.accounts).find((a) => a.name === 'Ogólne');
        const stored = db.insert(s.assets, asset);
        db.insert(s.transactions, { assetId: stored.id, accountId: account.id, type: 'BUY', date: Date.UTC(2025, 0, 2), currency: 'PLN', fxRate: 1, fee: 0, ...purchase });
        if (manualClose)
          db.call('valuation.saveManualPrice', { ticker: asset.ticker, date: '2025-01-02', close: { amount: manualClose, currency: 'PLN' }, now: Date.now(), localOffsetMinutes: 0 });
      });
    },
    { asset, purchase, manualClose },
  );
  await page.getByRole('button', { name: `Edytuj parametry ${asset.ticker}` }).click();
  const hub = page.getByTestId('asset-hub');
  await hub.waitFor();
  return { page, hub };
}

test('a long name and ticker without spaces wrap in the dialog on a phone, with every tab in reach', async () => {
  const { page, hub } = await pageWithAsset(
    { ticker: 'ABCDEFGHIJ.KLMNOPQRS', name: 'Bardzo'.repeat(20), type: 'STOCK', metadata: { currency: 'PLN' } },
    { quantity: 3, price: 10 },
    { viewport: { width: 390, height: 844 } },
  );
  assert.equal(await hub.evaluate((el) => el.scrollWidth <= el.clientWidth + 1), true);
  const close = await hub.getByRole('button', { name: 'Zamknij' }).boundingBox();
  const title = await hub.getByRole('heading').first().boundingBox();
  assert.ok(title.x + title.width <= close.x, 'the title keeps clear of the close button');
  for (const name of ['Ustawienia', 'Historia', 'Stan posiadania']) {
    const box = await hub.getByRole('tab', { name }).boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 390, `${name} lies within the screen`);
  }
  await page.screenshot({ path: `${SHOTS}asset-hub-long-name-phone.png` });
});

test('a very small stored price opens in the dialog’s fields as plain digits, not refused as no number', async () => {
  const { hub } = await pageWithAsset(
    { ticker: 'MANUAL_TINY', name: 'Drobne', type: 'COMMODITY', metadata: { isManual: true, currency: 'PLN' } },
    { quantity: 1, price: 0.0000001 },
    { manualClose: '0.0000001' },
  );
  assert.equal(await hub.locator('#hub-valuation').inputValue(), '0.0000001');
  await hub.getByRole('button', { name: 'Kup', exact: true }).click();
  assert.equal(await hub.locator('#quick-price').inputValue(), '0.0000001');
  assert.equal(await hub.getByTestId('number-error').count(), 0);
  await hub.getByRole('button', { name: 'Anuluj' }).click();
  await hub.getByRole('tab', { name: 'Historia' }).click();
  await hub.getByRole('button', { name: 'Edytuj' }).click();
  const form = hub.getByTestId('hub-edit');
  assert.equal(await form.locator('#edit-price').inputValue(), '0.0000001');
  assert.equal(await form.getByTestId('number-error').count(), 0);
  assert.equal(await form.getByRole('button', { name: 'Zapisz', exact: true }).isDisabled(), false);
});

test('a quick operation refused for a missing NBP rate keeps the focus on the button that sent it', async () => {
  // The test browser reaches no NBP, so every USD write is refused for its rate.
  const { page, hub } = await open('USDZ');
  for (const [opener, fields, send, message] of [
    ['Kup', { Ilość: '2', 'Cena (USD)': '10,5' }, 'Dodaj transakcję', /^Brak kursu NBP USD dla .* — nie zapisano transakcji$/],
    ['Dywidenda', { 'Kwota netto (USD)': '1 234,5' }, 'Dodaj dywidendę', /^Brak kursu NBP USD dla .* — nie zapisano dywidendy$/],
  ]) {
    await hub.getByRole('button', { name: opener, exact: true }).click();
    for (const [label, value] of Object.entries(fields)) await hub.getByLabel(label, { exact: true }).fill(value);
    await pressAndExpectFocus(page, hub.getByRole('button', { name: send }), send);
    assert.match(await hub.getByRole('alert').textContent(), message);
    await hub.getByRole('button', { name: 'Anuluj' }).click();
  }
});

test('a quick operation of a per-transaction asset without its sub-portfolio takes the keyboard to the sub-portfolio', async () => {
  const { page } = await open();
  await page.keyboard.press('Escape');
  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    if (auto.getRelataDb().first(s.assets, { ticker: 'GGG' })) return;
    await auto.relataMutate((db) => {
      const account = db.select(s.accounts).find((a) => a.name === 'Ogólne');
      const core = db.insert(s.subPortfolios, { name: 'Rdzeń' });
      const asset = db.insert(s.assets, { ticker: 'GGG', name: 'Spółka Gie', type: 'STOCK', managementMode: 'GRANULAR', metadata: { currency: 'PLN' } });
      const common = { assetId: asset.id, accountId: account.id, currency: 'PLN', fxRate: 1, fee: 0, subPortfolioId: core.id };
      db.insert(s.transactions, { ...common, type: 'BUY', date: Date.UTC(2025, 0, 2), quantity: 4, price: 50 });
    });
  });
  await page.getByRole('button', { name: 'Edytuj parametry GGG' }).click();
  const hub = page.getByTestId('asset-hub');
  const message = 'Wybierz sub-portfel (wymagany w trybie granularnym)';
  for (const [opener, fields, send] of [
    ['Kup', { Ilość: '1', 'Cena (PLN)': '55' }, 'Dodaj transakcję'],
    ['Dywidenda', { 'Kwota netto (PLN)': '12,5' }, 'Dodaj dywidendę'],
  ]) {
    await hub.getByRole('button', { name: opener, exact: true }).click();
    for (const [label, value] of Object.entries(fields)) await hub.getByLabel(label, { exact: true }).fill(value);
    const before = await page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().select(globalThis.__vexilorAutomation.schema.transactions).length);
    await pressAndExpectFocus(page, hub.getByRole('button', { name: send }), 'quick-sub');
    const sub = hub.getByLabel('Sub-portfel (wymagany)');
    assert.equal(await sub.getAttribute('aria-invalid'), 'true', opener);
    const described = await sub.evaluate((e) => (e.getAttribute('aria-describedby') ?? '').split(' ').map((id) => document.getElementById(id)?.textContent).join(' '));
    assert.equal(described, message, opener);
    const after = await page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().select(globalThis.__vexilorAutomation.schema.transactions).length);
    assert.equal(after, before, `${opener}: nothing is written`);
    // Choosing one takes the mark and the message away.
    await sub.selectOption({ label: 'Rdzeń' });
    assert.equal(await sub.getAttribute('aria-invalid'), null, opener);
    assert.equal(await hub.getByText(message).count(), 0, opener);
    await hub.getByRole('button', { name: 'Anuluj' }).click();
  }
  // The sub-portfolio would change the asset dialog of the tests after this one: it goes again.
  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    await auto.relataMutate((db) => {
      const asset = db.first(s.assets, { ticker: 'GGG' });
      db.delete(s.transactions, { assetId: asset.id });
      db.delete(s.assets, { id: asset.id });
      db.delete(s.subPortfolios, { name: 'Rdzeń' });
    });
  });
});

test('a move that empties its row gives the focus to the row left, once the holdings have been counted again', async () => {
  const { page, hub } = await pageWithAsset(
    { ticker: 'MOVE', name: 'Przenoszona', type: 'STOCK', metadata: { currency: 'PLN' } },
    { quantity: 2, price: 50 },
  );
  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    await auto.relataMutate((db) => {
      const broker = db.insert(s.accounts, { name: 'Makler', institution: 'Broker', type: 'REGULAR' });
      const asset = db.first(s.assets, { ticker: 'MOVE' });
      db.insert(s.transactions, { assetId: asset.id, accountId: broker.id, type: 'BUY', date: Date.UTC(2025, 0, 3), quantity: 1, price: 50, currency: 'PLN', fxRate: 1, fee: 0 });
    });
  });
  await hub.getByRole('tab', { name: 'Stan posiadania' }).click();
  await pressAndExpectFocus(page, hub.getByRole('button', { name: 'Zmień konto: Makler' }), 'move-target');
  await hub.getByTestId('hub-move').locator('select').selectOption({ label: 'Ogólne' });
  await hub.getByTestId('hub-move').getByRole('button', { name: 'Zapisz' }).focus();
  await page.keyboard.press('Enter');
  await hub.getByRole('button', { name: 'Zmień konto: Makler' }).waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Zmień konto: Ogólne', null, { timeout: 5000 }).catch(() => {});
  assert.equal(await focused(page), 'Zmień konto: Ogólne');
});

test('rows that still name a sub-portfolio that is gone are saved with none, as their forms show them', async () => {
  // An older version deleted sub-portfolios without clearing the rows that named them.
  const { page, hub } = await pageWithAsset(
    { ticker: 'GONE', name: 'Spółka Gone', type: 'STOCK', subPortfolioId: 'gone', metadata: { currency: 'PLN' } },
    { quantity: 2, price: 10, subPortfolioId: 'gone' },
  );
  const stored = () =>
    page.evaluate(() => {
      const auto = globalThis.__vexilorAutomation;
      const db = auto.getRelataDb();
      const asset = db.first(auto.schema.assets, { ticker: 'GONE' });
      const rows = db.select(auto.schema.transactions).filter((t) => (t.assetId === asset.id && t.type === 'BUY') || t.notes === 'z usuniętego koszyka');
      return [asset.subPortfolioId, ...rows.map((t) => t.subPortfolioId)];
    });
  await hub.locator('#hub-dps').fill('2,40');
  await hub.getByRole('button', { name: 'Zapisz ustawienia' }).click();
  await hub.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Edytuj parametry GONE' }).click();
  await hub.getByRole('tab', { name: 'Historia' }).click();
  await hub.getByRole('button', { name: 'Edytuj' }).click();
  // The purchase was stored without its funding deposit: paid from outside, it needs no cash.
  await hub.getByTestId('hub-edit').getByLabel('Dopłata spoza Vexilora').check();
  await hub.getByTestId('hub-edit').getByRole('button', { name: 'Zapisz', exact: true }).click();
  await hub.getByTestId('hub-edit').waitFor({ state: 'detached' });
  assert.deepEqual(await stored(), [null, null]);

  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    await auto.relataMutate((db) => {
      // An account of its own, whose balance no other test's purchase takes below zero.
      const account = db.insert(s.accounts, { name: 'Gotówka', institution: 'Bank', type: 'CASH' });
      db.insert(s.transactions, { assetId: '', accountId: account.id, type: 'DEPOSIT', date: Date.UTC(2025, 0, 1), quantity: 1, price: 50, currency: 'PLN', fxRate: 1, fee: 0, notes: 'z usuniętego koszyka', subPortfolioId: 'gone' });
    });
  });
  await page.goto(`${server.url}/portfolio/gotowka`);
  await waitForApp(page);
  await page.getByTestId('cash-ledger-row').filter({ hasText: 'z usuniętego koszyka' }).getByRole('button', { name: 'Edytuj' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('button', { name: 'Zapisz zmiany' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(await stored(), [null, null, null]);
});

test('the funding box of a purchase tells the account’s cash on its day, an edited purchase’s without itself', async () => {
  const page = await portfolioPage();
  // An account of its own: 500 paid in, 300 of it spent on the purchase the edit form opens.
  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    await auto.relataMutate((db) => {
      const account = db.insert(s.accounts, { name: 'Rachunek funduszu', institution: 'Broker', type: 'REGULAR' });
      const asset = db.insert(s.assets, { ticker: 'FUND', name: 'Fundusz', type: 'ETF', metadata: { currency: 'PLN' } });
      const common = { accountId: account.id, currency: 'PLN', fxRate: 1, fee: 0 };
      db.insert(s.transactions, { ...common, assetId: '', type: 'DEPOSIT', date: Date.UTC(2025, 0, 1), quantity: 1, price: 500 });
      db.insert(s.transactions, { ...common, assetId: asset.id, type: 'BUY', date: Date.UTC(2025, 0, 2), quantity: 3, price: 100 });
    });
  });
  await page.getByRole('button', { name: 'Edytuj parametry FUND' }).click();
  const hub = page.getByTestId('asset-hub');
  const hint = 'Zapisze wpłatę na konto równą kwocie zakupu (z prowizją)';
  const funding = async (form, available) => {
    const box = form.getByLabel('Dopłata spoza Vexilora');
    await box.check();
    assert.equal(await form.getByText(hint).count(), 1, 'ticked: the hint');
    assert.equal(await form.getByText(/^Dostępne:/).count(), 0, 'ticked: no cash');
    await box.uncheck();
    assert.match(await form.getByText(/^Dostępne:/).textContent(), available);
  };

  await hub.getByRole('button', { name: 'Kup', exact: true }).click();
  const quick = page.getByTestId('quick-buy');
  await quick.getByLabel('Konto').selectOption({ label: 'Rachunek funduszu (PLN)' });
  await funding(quick, /^Dostępne: 200,00\szł$/);
  await quick.getByRole('button', { name: 'Anuluj' }).click();

  await hub.getByRole('tab', { name: 'Historia' }).click();
  await hub.getByRole('button', { name: 'Edytuj' }).click();
  await funding(hub.getByTestId('hub-edit'), /^Dostępne: 500,00\szł$/);
  await page.keyboard.press('Escape');
  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    await auto.relataMutate((db) => {
      const asset = db.first(s.assets, { ticker: 'FUND' });
      const account = db.first(s.accounts, { name: 'Rachunek funduszu' });
      db.delete(s.transactions, { accountId: account.id });
      db.delete(s.assets, { id: asset.id });
      db.delete(s.accounts, { id: account.id });
    });
  });
});

test('a bond sale offers the value per bond of an account that holds it, and nothing for one that sold all', async () => {
  const page = await portfolioPage();
  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const s = auto.schema;
    await auto.relataMutate((db) => {
      const general = db.select(s.accounts).find((a) => a.name === 'Ogólne');
      const ike = db.insert(s.accounts, { name: 'Zapas IKE', institution: 'Bank', type: 'IKE' });
      const bond = db.insert(s.assets, { ticker: 'EDO0127', name: 'EDO0127', type: 'BOND', metadata: { currency: 'PLN' } });
      const row = (accountId, type, date, quantity) =>
        db.insert(s.transactions, { assetId: bond.id, accountId, type, date, quantity, price: 100, currency: 'PLN', fxRate: 1, fee: 0 });
      row(general.id, 'BUY', Date.UTC(2017, 0, 10), 5);
      row(general.id, 'SELL', Date.UTC(2020, 0, 10), 5);
      row(ike.id, 'BUY', Date.UTC(2017, 0, 10), 3);
    });
  });
  const opener = page.getByRole('button', { name: 'Edytuj parametry EDO0127' });
  await opener.click();
  const hub = page.getByTestId('asset-hub');
  await hub.getByRole('button', { name: 'Sprzedaj', exact: true }).click();
  const form = hub.getByTestId('quick-sell');
  const price = form.getByLabel('Cena (PLN)', { exact: true });
  await page.waitForTimeout(300);
  assert.equal(await price.inputValue(), '');
  await form.getByLabel('Konto').selectOption({ label: 'Zapas IKE (PLN)' });
  assert.match(await price.inputValue(), /^1\d\d\.\d\d$/);
  await page.close();
});
