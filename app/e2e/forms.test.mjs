import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForApp, shareBrowser } from './harness.mjs';

// The forms as a new Polish user meets them: every number field, the dialogs' messages and their fit
// on a phone, the demo's price status.

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const NINES_309 = '9'.repeat(309);
const PHONE = { width: 390, height: 844 };
const DESKTOP = { width: 1366, height: 800 };
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

async function open(path) {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}${path}`);
  await waitForApp(page);
  return page;
}

/** A stock ZZZ quoted in PLN, 10 bought on "Ogólne" in the sub-portfolio "Rdzeń", a granular YYY, and a deposit of 500. */
function seed(page) {
  return page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    const db0 = auto.getRelataDb();
    if (db0.select(auto.schema.assets).some((a) => a.ticker === 'ZZZ')) return;
    await auto.relataMutate((db) => {
      const account = db.select(auto.schema.accounts).find((a) => a.name === 'Ogólne');
      const core = db.insert(auto.schema.subPortfolios, { name: 'Rdzeń' });
      db.insert(auto.schema.subPortfolios, { name: 'Satelita' });
      const asset = db.insert(auto.schema.assets, { ticker: 'ZZZ', name: 'Spółka Zet', type: 'STOCK', metadata: { currency: 'PLN' } });
      const day = Date.UTC(2025, 0, 2);
      const common = { accountId: account.id, date: day, currency: 'PLN', fxRate: 1, fee: 0 };
      db.insert(auto.schema.transactions, { ...common, assetId: asset.id, type: 'BUY', quantity: 10, price: 100, subPortfolioId: core.id });
      // Moving between sub-portfolios is offered for an asset managed per transaction.
      const granular = db.insert(auto.schema.assets, { ticker: 'YYY', name: 'Spółka Igrek', type: 'STOCK', managementMode: 'GRANULAR', metadata: { currency: 'PLN' } });
      db.insert(auto.schema.transactions, { ...common, assetId: granular.id, type: 'BUY', quantity: 4, price: 50, subPortfolioId: core.id });
      db.insert(auto.schema.transactions, { ...common, assetId: '', type: 'DEPOSIT', quantity: 1, price: 500, notes: 'start' });
      // A flat valued by hand.
      const flat = db.insert(auto.schema.assets, { ticker: 'MANUAL_DOM', name: 'Mieszkanie', type: 'REAL_ESTATE', metadata: { isManual: true, currency: 'PLN' } });
      db.insert(auto.schema.transactions, { ...common, assetId: flat.id, type: 'BUY', quantity: 1, price: 400, notes: 'Wpis ręczny' });
      const today = new Date().toISOString().slice(0, 10);
      db.insert(auto.schema.marketCache, { ticker: 'ZZZ', price: 120, currency: 'PLN', timestamp: Date.now(), asOfDate: today, source: 'manual' });
    });
  });
}

/** What the forms could have written: compared before and after a refused text. */
const stored = (page) =>
  page.evaluate(() => {
    const auto = globalThis.__vexilorAutomation;
    const db = auto.getRelataDb();
    const tables = ['transactions', 'accounts', 'assets', 'priceHistory', 'retirementLimits', 'priceSources'];
    return JSON.stringify(tables.map((t) => db.select(auto.schema[t])));
  });

async function openHub(page, ticker = 'ZZZ') {
  await page.getByRole('button', { name: `Edytuj parametry ${ticker}` }).click();
  const hub = page.getByTestId('asset-hub');
  await hub.waitFor();
  return hub;
}

async function openHistoryForm(page, button, testId) {
  const hub = await openHub(page);
  await hub.getByRole('tab', { name: 'Historia' }).click();
  await hub.getByRole('button', { name: button }).first().click();
  return hub.getByTestId(testId);
}

/*
 * One row per field: where it is and the button that saves its form. `prepare` fills the form's other
 * fields so that only the number decides; `submitEnabledWhenValid` is false where the form needs more
 * than the number to save; `notANumber` is the field's own message for a text that holds no number,
 * where its form's check words one.
 */
const FIELDS = [
  {
    name: 'Portfel, Wpłać: Kwota',
    path: '/portfolio',
    async open(page) {
      await page.getByRole('button', { name: 'Wpłać' }).click();
      const form = page.getByTestId('cash-operation-form');
      return { form, field: form.getByLabel('Kwota (PLN)'), submit: form.getByRole('button', { name: 'Zapisz wpłatę' }) };
    },
  },
  {
    name: 'Operacje gotówkowe, Edytuj operację: Kwota',
    path: '/portfolio/gotowka',
    async open(page) {
      await page.getByTestId('cash-ledger-row').filter({ hasText: 'start' }).getByRole('button', { name: 'Edytuj' }).click();
      const form = page.getByRole('dialog').getByTestId('cash-operation-form');
      return { form, field: form.getByLabel('Kwota (PLN)'), submit: form.getByRole('button', { name: 'Zapisz zmiany' }) };
    },
  },
  ...[
    ['quick-add-quantity'],
    ['quick-add-price', 'Podaj cenę jako liczbę dodatnią (np. 150.25)'],
  ].map(([testId, notANumber]) => ({
    name: `Dodaj aktywo: ${testId}`,
    notANumber,
    path: '/portfolio',
    async open(page) {
      await page.getByTestId('portfolio-add-asset').click();
      const form = page.getByTestId('quick-add-form');
      await form.getByTestId('quick-add-ticker').fill('ZZZ');
      await form.getByTestId('quick-add-sub-locked').waitFor();
      return { form, field: form.getByTestId(testId), submit: form.getByTestId('quick-add-submit') };
    },
  })),
  {
    name: 'Dodaj aktywo, wpis ręczny: wartość',
    path: '/portfolio',
    notANumber: 'Podaj kwotę jako liczbę dodatnią (np. 120000). Zobowiązania są odejmowane automatycznie.',
    async open(page) {
      await page.getByTestId('portfolio-add-asset').click();
      const form = page.getByTestId('quick-add-form');
      await form.getByTestId('quick-add-tab-manual').click();
      await form.getByTestId('quick-add-manual-name').fill('Mieszkanie');
      await form.getByTestId('quick-add-manual-type').selectOption('REAL_ESTATE');
      return { form, field: form.getByTestId('quick-add-manual-value'), submit: form.getByTestId('quick-add-submit') };
    },
  },
  ...[
    ['Kup', 'quick-buy', 'Ilość', 'Nieprawidłowa ilość (musi być > 0)'],
    ['Kup', 'quick-buy', 'Cena (PLN)', 'Nieprawidłowa cena'],
    ['Sprzedaj', 'quick-sell', 'Cena (PLN)', 'Nieprawidłowa cena'],
    ['Korekta stanu', 'quick-adjustment', 'Liczba jednostek', 'Nieprawidłowa ilość (musi być > 0)'],
    ['Dywidenda', 'quick-dividend', 'Kwota netto (PLN)', 'Podaj kwotę, np. 12,50'],
  ].map(([button, testId, label, notANumber]) => ({
    name: `Okno aktywa, ${button}: ${label}`,
    path: '/portfolio',
    notANumber,
    async open(page) {
      const hub = await openHub(page);
      await hub.getByRole('button', { name: button, exact: true }).click();
      const form = hub.getByTestId(testId);
      const submit = form.getByRole('button', { name: testId === 'quick-dividend' ? 'Dodaj dywidendę' : 'Dodaj transakcję' });
      return { form, field: form.getByLabel(label, { exact: true }), submit };
    },
  })),
  {
    name: 'Okno aktywa, Transfer: Ilość',
    path: '/portfolio',
    submitEnabledWhenValid: false, // the quantity must also fit what the source holds
    async open(page) {
      const hub = await openHub(page, 'YYY');
      await hub.getByRole('button', { name: 'Transfer', exact: true }).click();
      const form = hub.getByTestId('hub-transfer');
      await form.getByLabel('Z portfela').selectOption({ label: 'Rdzeń' });
      return { form, field: form.locator('#transfer-qty'), submit: form.getByRole('button', { name: 'Przenieś' }) };
    },
  },
  ...[
    ['Nowa wartość (PLN)', 'Nieprawidłowy format kwoty (np. 650000 lub 650000.50)'],
    ['Dywidenda roczna na akcję (ręcznie, PLN)', 'Podaj kwotę na akcję, np. 2,40 lub zostaw puste'],
  ].map(([label, notANumber]) => ({
    name: `Okno aktywa, Ustawienia: ${label}`,
    path: '/portfolio',
    notANumber,
    submitEnabledWhenValid: false, // with sub-portfolios defined, the asset's own must be chosen first
    async open(page) {
      const hub = await openHub(page);
      const form = hub.getByTestId('hub-settings');
      return { form, field: form.getByLabel(label), submit: form.getByRole('button', { name: 'Zapisz ustawienia' }) };
    },
  })),
  ...[
    ['edit-price', 'Nieprawidłowa cena'],
    ['edit-qty', 'Nieprawidłowa ilość'],
    ['edit-fee', 'Nieprawidłowa prowizja'],
  ].map(([id, notANumber]) => ({
    name: `Okno aktywa, Historia, Edytuj: ${id}`,
    path: '/portfolio',
    notANumber,
    async open(page) {
      const form = await openHistoryForm(page, 'Edytuj', 'hub-edit');
      return { form, field: form.locator(`#${id}`), submit: form.getByRole('button', { name: 'Zapisz', exact: true }) };
    },
  })),
  {
    name: 'Okno aktywa, Historia, Podziel: Część 1',
    path: '/portfolio',
    async open(page) {
      const form = await openHistoryForm(page, 'Podziel', 'hub-split');
      return { form, field: form.getByLabel('Część 1 (ilość)'), submit: form.getByRole('button', { name: 'Podziel' }) };
    },
  },
  ...[
    ['IKE', /^Limit wpłat IKE na/],
    ['IKZE', /^Limit IKZE na/],
    ['IKZE', /^Limit IKZE — działalność/],
    ['OKI', 'Limit wartości OKI (PLN)'],
  ].map(([type, label]) => ({
    name: `Ustawienia, Dodaj konto ${type}: ${label}`,
    path: '/settings/konta',
    async open(page) {
      await page.getByRole('button', { name: 'Dodaj konto' }).click();
      const form = page.getByRole('dialog');
      await form.getByLabel('Nazwa *').fill(`Konto ${type}`);
      await form.getByLabel('Instytucja *').fill('Bank');
      await form.getByLabel('Typ *').selectOption(type);
      return { form, field: form.getByLabel(label), submit: form.getByRole('button', { name: 'Zapisz' }) };
    },
  })),
  ...['rebalancing-doplata', 'rebalancing-threshold', 'rebalancing-min-trade'].map((id) => ({
    name: `Rebalansowanie: ${id}`,
    path: '/rebalancing',
    submitEnabledWhenValid: false, // a plan needs targets as well
    async open(page) {
      const form = page.getByTestId('rebalancing-session');
      return { form, field: form.locator(`#${id}`), submit: form.getByRole('button', { name: 'Oblicz' }) };
    },
  })),
  {
    name: 'Źródła cen, własny adres: Mnożnik',
    path: '/settings/ceny',
    notANumber: 'Mnożnik musi być liczbą większą od zera',
    submitEnabledWhenValid: false, // a source needs its address and columns as well
    async open(page) {
      await page.getByRole('button', { name: 'Dodaj źródło' }).click();
      const form = page.getByRole('dialog');
      await form.getByRole('button', { name: /Własny adres/ }).click();
      return { form, field: form.getByLabel('Mnożnik'), submit: form.getByRole('button', { name: 'Zapisz' }) };
    },
  },
];

// A pasted amount groups its thousands with a no-break or narrow no-break space (a browser's own Polish
// number format writes them), and may carry a minus sign or the currency.
const READ_ALIKE = ['1500,50', '1 500,50', '1500.50', '1\u00a0500,50', '1\u202f500,50'];
const NO_NUMBER = /^Podaj /;
const REFUSED = [
  ['1.500,50', NO_NUMBER],
  ['15OO', NO_NUMBER],
  ['1500,50 zł', NO_NUMBER],
  ['\u22121500,50', /^Liczba nie może być ujemna$/],
  [NINES_309, /^Liczba jest za duża$/],
];

test('every number field reads a decimal comma, a point and spaced thousands alike, and refuses the rest in the field', async () => {
  const seeded = await open('/portfolio');
  await seed(seeded);
  await seeded.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  await seeded.close();
  for (const row of FIELDS) {
    const page = await open(row.path);
    const { form, field, submit } = await row.open(page);
    await field.waitFor();
    assert.equal(await field.getAttribute('type'), 'text', `${row.name}: a text field, not a number field`);
    assert.equal(await field.getAttribute('inputmode'), 'decimal', row.name);
    for (const text of READ_ALIKE) {
      await field.fill(text);
      assert.equal(await field.inputValue(), text, `${row.name}: ${text} stays as typed`);
      assert.equal(await form.getByTestId('number-error').count(), 0, `${row.name}: ${text} reads`);
      assert.equal(await field.getAttribute('aria-invalid'), null, `${row.name}: ${text}`);
      if (row.submitEnabledWhenValid !== false) assert.equal(await submit.isEnabled(), true, `${row.name}: ${text} can be saved`);
    }
    const before = await stored(page);
    for (const [text, message] of REFUSED) {
      await field.fill(text);
      const shown = form.getByTestId('number-error');
      await shown.waitFor();
      const expected = message === NO_NUMBER && row.notANumber ? row.notANumber : message;
      if (typeof expected === 'string') assert.equal(await shown.textContent(), expected, `${row.name}: ${text.slice(0, 12)}`);
      else assert.match(await shown.textContent(), expected, `${row.name}: ${text.slice(0, 12)}`);
      assert.equal(await field.getAttribute('aria-invalid'), 'true', row.name);
      if (row === FIELDS[0] && text === NINES_309) await shoot(page, 'deposit-too-large');
      // Pressed anyway (where the button lets it), the form saves nothing.
      if (await submit.isEnabled()) await submit.click();
    }
    await page.waitForTimeout(200);
    assert.equal(await stored(page), before, `${row.name}: a refused text writes nothing`);
    // The message goes as soon as the text reads again.
    await field.fill('12,5');
    assert.equal(await form.getByTestId('number-error').count(), 0, `${row.name}: the message clears`);
    await page.close();
  }
});

const transactionsOf = (page, where) =>
  page.evaluate((w) => {
    const auto = globalThis.__vexilorAutomation;
    const rows = auto.getRelataDb().select(auto.schema.transactions);
    return rows.filter((row) => Object.entries(w).every(([key, value]) => row[key] === value));
  }, where);

test('a deposit of 1 500,50 is stored as 1500.50, edited to 2000,25 in the ledger, and the quick add reads 1,5 at 1 500,50', async () => {
  const page = await open('/portfolio');
  await page.getByRole('button', { name: 'Wpłać' }).click();
  const form = page.getByTestId('cash-operation-form');
  await form.getByLabel('Kwota (PLN)').fill('1 500,50');
  await form.getByLabel('Notatka (opcjonalnie)').fill('wpłata z przecinkiem');
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: `${SHOTS}deposit-comma-phone.png`, fullPage: true });
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.screenshot({ path: `${SHOTS}deposit-comma-desktop.png`, fullPage: true });
  await form.getByRole('button', { name: 'Zapisz wpłatę' }).click();
  await page.getByRole('status').getByText('Wpłata 1500.50 PLN zapisana').waitFor();
  const [deposit] = await transactionsOf(page, { notes: 'wpłata z przecinkiem' });
  assert.equal(deposit.price, 1500.5, JSON.stringify(deposit));

  await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  await page.goto(`${server.url}/portfolio/gotowka`);
  await waitForApp(page);
  await page.getByTestId('cash-ledger-row').filter({ hasText: 'wpłata z przecinkiem' }).getByRole('button', { name: 'Edytuj' }).click();
  const dialog = page.getByRole('dialog');
  // The form fills in the row's amount once the accounts are read: the typed text must be what stands.
  const amount = dialog.getByLabel('Kwota (PLN)');
  for (let tries = 0; (await amount.inputValue()) !== '2 000,25' && tries < 20; tries++) await amount.fill('2 000,25');
  await dialog.getByRole('button', { name: 'Zapisz zmiany' }).click();
  // A purchase of an earlier test left the account below zero on a past day, so the ledger asks before
  // it saves (and the edit dialog leaves the accessibility tree behind the question).
  const question = page.getByRole('alertdialog');
  const asked = question.waitFor().catch(() => {});
  await Promise.race([asked, dialog.waitFor({ state: 'detached' })]);
  if (await question.isVisible()) await question.getByRole('button', { name: 'Zapisz mimo to' }).click();
  await page.getByRole('dialog').filter({ hasText: 'Edytuj operację' }).waitFor({ state: 'detached' });
  const [edited] = await transactionsOf(page, { id: deposit.id });
  assert.equal(edited.price, 2000.25);

  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await seed(page);
  await page.getByTestId('portfolio-add-asset').click();
  const quick = page.getByTestId('quick-add-form');
  await quick.getByTestId('quick-add-ticker').fill('ZZZ');
  await quick.getByTestId('quick-add-sub-locked').waitFor();
  await quick.getByTestId('quick-add-quantity').fill('1,5');
  await quick.getByTestId('quick-add-price').fill('1 500,50');
  await quick.getByTestId('quick-add-submit').click();
  await page.getByTestId('portfolio-notice').waitFor({ timeout: 15000 });
  const buys = (await transactionsOf(page, { type: 'BUY' })).filter((t) => t.quantity === 1.5);
  assert.equal(buys.length, 1);
  assert.equal(buys[0].price, 1500.5);
});

async function shoot(page, name) {
  for (const [size, suffix] of [
    [DESKTOP, 'desktop'],
    [PHONE, 'phone'],
  ]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    await page.screenshot({ path: `${SHOTS}${name}-${suffix}.png` });
  }
}

/*
 * A save refused for one field: where the form is, how to open it, the field and the text the save
 * refuses, the message, and the text that corrects it.
 */
const future = () => new Date(Date.now() + 3 * 86_400_000).toISOString().slice(0, 10);
const REFUSED_THEN_EDITED = [
  {
    name: 'Dodaj aktywo: data z przyszłości',
    async open(page) {
      await page.getByTestId('portfolio-add-asset').click();
      const form = page.getByTestId('quick-add-form');
      await form.getByTestId('quick-add-ticker').fill('ZZZ');
      await form.getByTestId('quick-add-sub-locked').waitFor();
      return { form, submit: form.getByTestId('quick-add-submit') };
    },
    field: (form) => form.getByTestId('quick-add-date'),
    wrong: future,
    message: 'Data zakupu nie może być z przyszłości',
    right: () => new Date().toISOString().slice(0, 10),
  },
  {
    name: 'Okno aktywa, Kup: cena zero',
    async open(page) {
      const hub = await openHub(page);
      await hub.getByRole('button', { name: 'Kup', exact: true }).click();
      const form = hub.getByTestId('quick-buy');
      await form.getByLabel('Ilość', { exact: true }).fill('1');
      return { form, submit: form.getByRole('button', { name: 'Dodaj transakcję' }) };
    },
    field: (form) => form.getByLabel('Cena (PLN)', { exact: true }),
    wrong: () => '0',
    message: 'Nieprawidłowa cena',
    right: () => '101,5',
  },
  {
    name: 'Okno aktywa, Ustawienia: ticker',
    async open(page) {
      const hub = await openHub(page);
      const form = hub.getByTestId('hub-settings');
      await form.getByLabel('Portfel aktywa').selectOption({ label: 'Rdzeń' });
      return { form, submit: form.getByRole('button', { name: 'Zapisz ustawienia' }) };
    },
    field: (form) => form.getByLabel('Ticker', { exact: true }),
    wrong: () => 'Z Z',
    message: 'Ticker: litery, cyfry, kropka, myślnik (do 20 znaków)',
    right: () => 'ZZZ',
  },
  {
    name: 'Okno aktywa ręcznego, Ustawienia: data ceny z przyszłości',
    async open(page) {
      const hub = await openHub(page, 'MANUAL_DOM');
      const form = hub.getByTestId('hub-settings');
      await form.getByLabel('Portfel aktywa').selectOption({ label: 'Rdzeń' });
      await form.getByLabel(/^Nowa wartość/).fill('650 000,50');
      return { form, submit: form.getByRole('button', { name: 'Zapisz ustawienia' }) };
    },
    field: (form) => form.getByLabel('Data ceny'),
    wrong: future,
    message: 'Data ceny nie może być z przyszłości',
    right: () => new Date().toISOString().slice(0, 10),
  },
  {
    name: 'Okno aktywa, Historia, Podziel: cała ilość',
    async open(page) {
      const form = await openHistoryForm(page, 'Podziel', 'hub-split');
      return { form, submit: form.getByRole('button', { name: 'Podziel' }) };
    },
    field: (form) => form.getByLabel('Część 1 (ilość)'),
    wrong: () => '10',
    message: 'Każda część musi mieć ilość większą od zera',
    right: () => '4',
  },
];

test('a field a save refused loses its mark and its message once the user edits it', async () => {
  const seeded = await open('/portfolio');
  await seed(seeded);
  await seeded.close();
  for (const row of REFUSED_THEN_EDITED) {
    const page = await open('/portfolio');
    const { form, submit } = await row.open(page);
    const field = row.field(form);
    await field.fill(row.wrong());
    const before = await stored(page);
    await submit.click();
    await form.getByText(row.message, { exact: true }).waitFor();
    assert.equal(await field.getAttribute('aria-invalid'), 'true', row.name);
    await field.fill(row.right());
    await page.waitForTimeout(100);
    assert.equal(await field.inputValue(), row.right(), `${row.name}: the corrected text is kept`);
    assert.equal(await form.getByText(row.message, { exact: true }).count(), 0, `${row.name}: the message stays`);
    assert.equal(await field.getAttribute('aria-invalid'), null, `${row.name}: the field is still marked`);
    assert.equal(await stored(page), before, `${row.name}: the refused save wrote something`);
    await page.close();
  }
});

test('the account dialog drops a field message once the field is valid, before the next save', async () => {
  const page = await open('/settings/konta');
  await page.getByTestId('account-row').first().waitFor();
  await page.getByRole('button', { name: 'Dodaj konto' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Podaj nazwę konta').waitFor();
  await dialog.getByLabel('Nazwa *').fill('Maklerskie');
  // The institution is still empty: its message is the one that stays.
  await dialog.getByText('Podaj nazwę instytucji').waitFor();
  assert.equal(await dialog.getByText('Podaj nazwę konta').count(), 0);
  await dialog.getByLabel('Instytucja *').fill('Dom maklerski');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"] [role="alert"]'));

  // A limit refused by the save (zero) keeps its message while it is wrong and drops it once it reads.
  await dialog.getByLabel('Typ *').selectOption('IKE');
  await dialog.getByLabel(/^Limit wpłat IKE na/).fill('0');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Limit musi być większy od zera').first().waitFor();
  await dialog.getByLabel(/^Limit wpłat IKE na/).fill('0,00');
  assert.ok((await dialog.getByText('Limit musi być większy od zera').count()) > 0);
  await dialog.getByLabel(/^Limit wpłat IKE na/).fill('26 019,50');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"] .text-destructive'));
  await shoot(page, 'account-dialog');
  await page.setViewportSize(DESKTOP);
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.waitFor({ state: 'detached' });
  const limit = await page.evaluate(() => {
    const auto = globalThis.__vexilorAutomation;
    return auto.getRelataDb().select(auto.schema.retirementLimits, { kind: 'IKE' })[0]?.amount;
  });
  assert.equal(Number(limit), 26019.5);

  // The sub-portfolio dialog does the same with its name.
  await page.getByRole('button', { name: 'Dodaj sub-portfel' }).click();
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Podaj nazwę sub-portfela').waitFor();
  await dialog.getByLabel('Nazwa *').fill('Emerytura');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"] .text-destructive'));
});

test('the asset dialog fits a phone, and a PLN asset names PLN once when no cash account takes its dividend', async () => {
  const page = await open('/portfolio');
  await seed(page);
  await page.setViewportSize(PHONE);
  await page.getByRole('button', { name: 'Edytuj parametry ZZZ' }).click();
  const hub = page.getByTestId('asset-hub');
  await hub.waitFor();
  const fits = () => hub.evaluate((el) => el.scrollWidth <= el.clientWidth + 1);
  assert.equal(await fits(), true, 'settings tab');
  await hub.getByRole('button', { name: 'Dywidenda', exact: true }).click();
  await hub.getByText('Brak konta gotówkowego w PLN — dodaj je w zakładce Konta.').waitFor();
  await hub.getByRole('tab', { name: 'Historia' }).click();
  await hub.getByTestId('hub-history-row').first().waitFor();
  assert.equal(await fits(), true, 'history tab');
  // Every button of the history can be reached without sideways scrolling.
  for (const button of await hub.getByTestId('hub-history').getByRole('button').all()) {
    const box = await button.boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= PHONE.width, 'a history button lies within the screen');
  }
  await page.screenshot({ path: `${SHOTS}asset-hub-history-phone.png` });
  await hub.getByRole('tab', { name: 'Stan posiadania' }).click();
  assert.equal(await fits(), true, 'inventory tab');
  await page.setViewportSize(DESKTOP);
  await hub.getByRole('tab', { name: 'Historia' }).click();
  await page.screenshot({ path: `${SHOTS}asset-hub-history-desktop.png` });
});

test('the demo opens without a price problem and counts every shown price as OK; the limits card keeps the account name whole', async () => {
  const page = await open('/demo');
  await page.getByTestId('demo-bar').waitFor();
  const line = page.getByTestId('price-status-line');
  await line.waitFor();
  await page.getByTestId('retirement-limits-card').waitFor();
  await page.waitForTimeout(500);
  assert.equal(await page.getByText('⚠ problem z cenami').count(), 0);
  await page.setViewportSize(PHONE);
  const name = page.getByTestId('retirement-limits-card').locator('[data-testid^="limit-name-"]').first();
  assert.equal(await name.evaluate((el) => el.scrollWidth <= el.clientWidth + 1 && getComputedStyle(el).textOverflow !== 'ellipsis'), true);
  assert.equal(await name.textContent(), 'DEMO IKE');
  await page.getByTestId('retirement-limits-card').screenshot({ path: `${SHOTS}limits-card-phone.png` });
  await page.setViewportSize(DESKTOP);
  await page.screenshot({ path: `${SHOTS}demo-dashboard-desktop.png` });

  await page.evaluate(() => {
    history.pushState(null, '', '/demo/settings/ceny/stan');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  const source = page.getByTestId('price-status-source');
  await source.waitFor();
  assert.deepEqual((await source.innerText()).split(/\s*\n\s*/).filter((cell) => /^\d+$/.test(cell)), ['9', '0']);
  await shoot(page, 'demo-price-status');
});
