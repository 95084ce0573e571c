import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, afterEach, before, test } from 'node:test';
import { KEY, startFakeSheets } from '../tests/fakes/sheets-server.mjs';
import { forwardHost, startBrowser, startServer, waitForApp } from './harness.mjs';

/*
 * The price-source screens against the local stand-in for the spreadsheet service: the page's
 * requests to the service's document host (the build's own) are answered by the fake, which follows
 * its redirect to the file host itself. Nothing leaves the machine.
 */

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const DOCUMENT_HOST = 'docs.google.com';
const API_KEY = 'tajny/klucz+1';
let server;
let browser;
let sheets;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  server = await startServer();
  browser = await startBrowser();
  sheets = await startFakeSheets();
  sheets.apiKey = API_KEY;
  // Quotes of the last days, so a test asking for the last ten days finds them on any day it runs.
  const day = (back) => new Date(Date.now() - back * 86_400_000).toISOString().slice(0, 10);
  sheets.quotes.set('ZZETF', [3, 2, 1].map((back, i) => ({ date: day(back), close: 190.25 + i, currency: 'USD' })));
  await forwardHost(browser.context, DOCUMENT_HOST, sheets.origin);
});
afterEach(async () => {
  await Promise.all(browser.context.pages().map((p) => p.close()));
});
after(async () => {
  await browser?.close();
  await server?.close();
  await sheets?.close();
});

async function open(path, viewport) {
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.goto(`${server.url}${path}`);
  await waitForApp(page);
  return page;
}

/** Holdings the sources will price: a stock from the sheet and an ETF from the key-protected address. */
async function seedHoldings(page) {
  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => {
      const account = db.insert(a.schema.accounts, { name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
      for (const [ticker, type, currency] of [
        ['ACME', 'STOCK', 'PLN'],
        ['ZZETF', 'ETF', 'USD'],
        ['NOSRC', 'COMMODITY', 'PLN'],
      ]) {
        const asset = db.insert(a.schema.assets, { ticker, name: ticker, type, metadata: { currency } });
        db.insert(a.schema.transactions, {
          assetId: asset.id,
          accountId: account.id,
          type: 'BUY',
          date: Date.UTC(2026, 0, 5),
          quantity: 2,
          price: 10,
          currency,
        });
      }
    });
  });
}

/** An own CSV address reading one published tab of the fake sheet (columns Ticker, Data, Cena), tested on ACME. */
async function fillSheetTabAddress(dialog, gid) {
  await dialog.getByRole('button', { name: 'Masz inne źródło? Własny adres (JSON lub CSV)' }).click();
  await dialog.getByLabel('Nazwa *').fill('Zakładka');
  await dialog.getByLabel('Adres (https) *').fill(`https://${DOCUMENT_HOST}/spreadsheets/d/e/${KEY}/pub?output=csv&gid=${gid}`);
  await dialog.getByLabel('Kolumna ceny *').fill('Cena');
  await dialog.getByLabel('Kolumna daty').fill('Data');
  await dialog.getByLabel('Kolumna tickera').fill('Ticker');
  await dialog.getByLabel('Waluta *').fill('PLN');
  await dialog.getByLabel('Instrument do testu').fill('ACME');
}

// Before the sources below are connected: a new source needs a free slot.
test('an unbroken value in a tested answer wraps inside the source dialog, which keeps its buttons in reach', async () => {
  const gid = '909';
  sheets.tabs.set(gid, `Ticker,Data,Cena\r\nACME,2024-01-02,10.5\r\nACME,2024-01-03,${'Z'.repeat(400)}\r\n`);
  try {
    const page = await open('/settings/ceny');
    await page.getByTestId('price-sources-section').getByRole('button', { name: 'Dodaj źródło' }).click();
    const dialog = page.getByTestId('price-source-dialog');
    await fillSheetTabAddress(dialog, gid);
    await dialog.getByRole('button', { name: 'Testuj' }).click();
    const result = dialog.getByTestId('source-test-result');
    await result.getByText('ACME: wiersz 3, „ZZZ', { exact: false }).waitFor();
    const box = await dialog.boundingBox();
    const save = await dialog.getByRole('button', { name: 'Zapisz' }).boundingBox();
    assert.equal(await dialog.evaluate((node) => node.scrollWidth - node.clientWidth), 0);
    assert.ok(save.x + save.width <= box.x + box.width, `"Zapisz" ends at ${save.x + save.width}, the dialog at ${box.x + box.width}`);
    await result.scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${SHOTS}sources-dialog-long-value.png` });
  } finally {
    sheets.tabs.delete(gid);
  }
});

test('a save the record rules refuse names its rule and takes the keyboard to the refused field', async () => {
  const page = await open('/settings/ceny');
  await page.getByTestId('price-sources-section').getByRole('button', { name: 'Dodaj źródło' }).click();
  const dialog = page.getByTestId('price-source-dialog');
  await fillSheetTabAddress(dialog, '911');
  const address = `https://${DOCUMENT_HOST}/spreadsheets/d/e/${KEY}/pub?output=csv&gid=911`;
  // Each row breaks one rule of a source otherwise whole, and mends it again after the save.
  const cases = [
    ['Separator dziesiętny', null, ',', 'Wybierz separator dziesiętny cen'],
    ['Nazwa *', ' ', 'Zakładka', 'Podaj nazwę'],
    ['Adres (https) *', address.replace('https:', 'http:'), address, 'Adres musi zaczynać się od https://'],
    ['Adres (https) *', `${address}&k={KEY}`, address, 'Adres używa {KEY} — wpisz klucz API', 'Klucz API *'],
  ];
  for (const [label, broken, mended, message, refused = label] of cases) {
    if (broken !== null) await dialog.getByLabel(label).fill(broken);
    await dialog.getByRole('button', { name: 'Zapisz' }).click();
    await dialog.getByTestId('price-source-save-error').getByText(message, { exact: true }).waitFor();
    const focused = await page.evaluate(() => {
      const field = document.activeElement;
      const label = document.querySelector(`label[for="${CSS.escape(field?.id ?? '')}"]`)?.textContent;
      return { label, invalid: field?.getAttribute('aria-invalid') };
    });
    assert.deepEqual(focused, { label: refused, invalid: 'true' }, message);
    if (label === 'Separator dziesiętny') await dialog.getByLabel(label).selectOption(mended);
    else await dialog.getByLabel(label).fill(mended);
  }
});

test('the source dialog gives the focus back to the button pressed once its test or its connection has ended', async () => {
  const gid = '910';
  sheets.tabs.set(gid, 'Ticker,Data,Cena\r\nACME,2024-01-02,10.5\r\n');
  // The buttons are disabled while the answer is awaited, which takes the focus off them.
  sheets.delayMs = 300;
  try {
    const page = await open('/settings/ceny');
    await page.getByTestId('price-sources-section').getByRole('button', { name: 'Dodaj źródło' }).click();
    const dialog = page.getByTestId('price-source-dialog');
    const focused = () => page.evaluate(() => `${document.activeElement?.tagName}: ${document.activeElement?.textContent?.slice(0, 40)}`);
    const pressWithKeyboard = async (name) => {
      await dialog.getByRole('button', { name, exact: true }).focus();
      await page.keyboard.press('Enter');
    };

    // A connection the service refuses.
    sheets.mode = 'error';
    await dialog.getByLabel('Link do opublikowanego arkusza').fill(`https://${DOCUMENT_HOST}/spreadsheets/d/e/${KEY}/pubhtml`);
    await pressWithKeyboard('Połącz');
    await dialog.getByTestId('price-source-save-error').waitFor();
    await page.waitForFunction(() => document.activeElement?.textContent === 'Połącz', null, { timeout: 2000 }).catch(() => {});
    assert.equal(await focused(), 'BUTTON: Połącz');
    sheets.mode = 'normal';

    // A test of an own address, answered and then refused.
    await fillSheetTabAddress(dialog, gid);
    for (const outcome of ['source-test-result', 'source-test-error']) {
      if (outcome === 'source-test-error') sheets.mode = 'error';
      await pressWithKeyboard('Testuj');
      await dialog.getByTestId(outcome).waitFor();
      await page.waitForFunction(() => document.activeElement?.textContent === 'Testuj', null, { timeout: 2000 }).catch(() => {});
      assert.equal(await focused(), 'BUTTON: Testuj', outcome);
    }
  } finally {
    sheets.mode = 'normal';
    sheets.delayMs = 0;
    sheets.tabs.delete(gid);
  }
});

test('a source card keeps the keyboard’s place: after a refresh on its button, after its deletion on "Dodaj źródło"', async () => {
  const page = await open('/settings/ceny');
  const section = page.getByTestId('price-sources-section');
  await section.getByRole('button', { name: 'Dodaj źródło' }).click();
  const dialog = page.getByTestId('price-source-dialog');
  await dialog.getByLabel('Link do opublikowanego arkusza').fill(`https://${DOCUMENT_HOST}/spreadsheets/d/e/${KEY}/pubhtml`);
  await dialog.getByRole('button', { name: 'Połącz' }).click();
  await dialog.waitFor({ state: 'detached' });
  const focused = () => page.evaluate(() => `${document.activeElement?.tagName}: ${document.activeElement?.textContent?.slice(0, 40)}`);
  const focusSettles = (text) =>
    page.waitForFunction((t) => document.activeElement?.textContent === t, text, { timeout: 2000 }).catch(() => {});
  // The refresh buttons are disabled while the sheet answers, which takes the focus off them.
  sheets.delayMs = 300;
  try {
    for (const [name, result] of [
      ['Odśwież katalog', /^Pobrano katalog: /],
      ['Odśwież historię', /^Pobrano historię — wiersze: /],
    ]) {
      await section.getByRole('button', { name }).focus();
      await page.keyboard.press('Enter');
      // The outcome is announced where it is shown.
      await section.getByRole('status').getByText(result).waitFor();
      await focusSettles(name);
      assert.equal(await focused(), `BUTTON: ${name}`);
    }
  } finally {
    sheets.delayMs = 0;
  }
  // The deleted source's card and its button are gone: the focus goes to the button that adds one again.
  await section.getByRole('button', { name: 'Usuń Arkusz Vexilora' }).focus();
  await page.keyboard.press('Enter');
  await page.getByRole('alertdialog').getByRole('button', { name: 'Usuń' }).focus();
  await page.keyboard.press('Enter');
  await page.getByRole('alertdialog').waitFor({ state: 'detached' });
  await focusSettles('Dodaj źródło');
  assert.equal(await focused(), 'BUTTON: Dodaj źródło');
  assert.equal(await section.getByTestId('price-source-card').count(), 0);
});

test('a refused tick, a refused deletion and a failed read of the sources each say so, and the keyboard keeps its place', async () => {
  const page = await open('/settings/ceny');
  const section = page.getByTestId('price-sources-section');
  const payload = {
    name: 'Notowania', kind: 'csv', apiKey: '', headers: null, factor: '1', tickerMap: {}, minRefreshMinutes: 60,
    decimalSeparator: '.', assetTypes: ['ETF'], urlTemplate: `https://${DOCUMENT_HOST}/api/csv/{TICKER}`,
    mapping: { priceColumn: 'close', dateColumn: 'date', currencyColumn: 'currency', delimiter: ',', hasHeader: true },
  };
  await page.evaluate(
    (args) => globalThis.__vexilorAutomation.relataMutate((db) => db.call('ownSource.save', { ...args, now: Date.now() })),
    { payload, sheetsHost: DOCUMENT_HOST },
  );
  await section.getByTestId('price-source-card').filter({ hasText: 'Notowania' }).waitFor();
  // The storage refuses these two writes and, later, the read of the sources.
  await page.evaluate(() => {
    const a = globalThis.__vexilorAutomation;
    const refuse = (db, refused) => {
      const call = db.call.bind(db);
      db.call = (op, ...args) => {
        if (refused[op]) throw new Error(refused[op]);
        return call(op, ...args);
      };
    };
    void a.relataMutate((db) => refuse(db, { 'ownSource.setTypes': 'Nie znaleziono źródła', 'ownSource.delete': 'Baza jest zablokowana' }));
    globalThis.refuseRead = () => refuse(a.getRelataDb(), { 'ownSource.snapshot': 'Baza nie odpowiada' });
  });
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
  const focusSettles = (label) =>
    page.waitForFunction((l) => document.activeElement?.getAttribute('aria-label') === l, label, { timeout: 2000 }).catch(() => {});
  try {
    const box = section.getByRole('checkbox', { name: 'Notowania: Akcje' });
    await box.focus();
    await page.keyboard.press('Space');
    await section.getByRole('alert').getByText('Nie udało się zapisać typów źródła: Nie znaleziono źródła').waitFor();
    assert.equal(await box.isChecked(), false);
    await focusSettles('Notowania: Akcje');
    assert.equal(await focused(), 'Notowania: Akcje');

    await section.getByRole('button', { name: 'Usuń Notowania' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('alertdialog').getByRole('button', { name: 'Usuń' }).focus();
    await page.keyboard.press('Enter');
    await section.getByRole('alert').getByText('Nie udało się usunąć źródła cen: Baza jest zablokowana').waitFor();
    await focusSettles('Usuń Notowania');
    assert.equal(await focused(), 'Usuń Notowania');
    assert.equal(await section.getByTestId('price-source-card').count(), 1);

    // Any change re-reads the sources; this read fails.
    await page.evaluate(async () => {
      globalThis.refuseRead();
      await globalThis.__vexilorAutomation.relataMutate(() => null);
    });
    await section.getByRole('alert').getByText('Nie udało się wczytać źródeł cen: Baza nie odpowiada').waitFor();
  } finally {
    await page.reload();
    await waitForApp(page);
    await page.evaluate(() =>
      globalThis.__vexilorAutomation.relataMutate((db) => {
        for (const source of db.call('ownSource.snapshot').sources) db.call('ownSource.delete', { id: source.id });
      }),
    );
  }
});

test('connect a published sheet and a key-protected address, then see the requests with the key masked', async () => {
  const page = await open('/settings/ceny');
  await seedHoldings(page);
  const section = page.getByTestId('price-sources-section');
  await section.getByText('1 posiadany instrument nie ma źródła cen', { exact: false }).waitFor().catch(() => {});

  // The published sheet: its link, stocks ticked, connected; the catalogue arrives with it.
  await section.getByRole('button', { name: 'Dodaj źródło' }).click();
  const dialog = page.getByTestId('price-source-dialog');
  await dialog.getByLabel('Link do opublikowanego arkusza').fill(`https://${DOCUMENT_HOST}/spreadsheets/d/e/${KEY}/pubhtml`);
  await dialog.getByLabel('Akcje').check();
  await dialog.getByRole('button', { name: 'Połącz' }).click();
  await dialog.waitFor({ state: 'detached' });
  await section.getByTestId('price-source-notice').getByText(/Pobrano katalog: 1 instrument(?!ów)/).waitFor();
  await section.getByText('Katalog: 1 instrument, odświeżono', { exact: false }).waitFor();

  // A custom CSV address with the key in a password field; the test brings a price.
  await section.getByRole('button', { name: 'Dodaj źródło' }).click();
  await dialog.getByRole('button', { name: 'Masz inne źródło? Własny adres (JSON lub CSV)' }).click();
  await dialog.getByLabel('Nazwa *').fill('Notowania');
  await dialog.getByLabel('Adres (https) *').fill(`https://${DOCUMENT_HOST}/api/csv/{TICKER}?from={FROM}&to={TO}&key={KEY}`);
  const keyField = dialog.getByLabel('Klucz API *');
  assert.equal(await keyField.getAttribute('type'), 'password');
  await keyField.fill(API_KEY);
  await dialog.getByLabel('Kolumna ceny *').fill('close');
  await dialog.getByLabel('Kolumna daty').fill('date');
  await dialog.getByText('Waluta jest w odpowiedzi (każdy wiersz może mieć inną)').click();
  await dialog.getByLabel('Kolumna waluty *').fill('currency');
  await dialog.getByLabel('ETF').check();
  await dialog.getByLabel('Instrument do testu').fill('ZZETF');
  await dialog.getByRole('button', { name: 'Testuj' }).click();
  const result = dialog.getByTestId('source-test-result');
  await result.waitFor();
  const resultText = await result.textContent();
  assert.match(resultText, /Wierszy: 3/);
  assert.match(resultText, /Najnowsza cena: 192,25\s*USD/);
  assert.match(resultText, /Wykryto separator dziesiętny: kropka/);
  assert.equal(await dialog.getByLabel('Separator dziesiętny').inputValue(), '.');
  await page.screenshot({ path: `${SHOTS}sources-dialog-custom.png`, fullPage: true });
  await dialog.getByRole('button', { name: 'Zapisz' }).focus();
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });
  await section.getByText('ETF — przeniesiono z: Arkusz Vexilora').waitFor();
  assert.equal(await section.getByTestId('price-source-card').count(), 2);
  assert.equal(await section.getByRole('button', { name: 'Dodaj źródło' }).count(), 0);
  // The button that opened the dialog went with the last free slot: the focus goes to the one beside it.
  await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Importuj historię z CSV');
  assert.equal(await section.getByLabel('Notowania: ETF').isChecked(), true);
  assert.equal(await section.getByLabel('Arkusz Vexilora: ETF').isChecked(), false);
  await section.getByText('1 posiadany instrument nie ma źródła cen — dodaj je do arkusza albo wpisuj cenę ręcznie:').waitFor();
  await page.screenshot({ path: `${SHOTS}sources-settings.png`, fullPage: true });

  // Prices arrive when the portfolio is valued; the status page tells where each came from.
  // One tab holds the database at a time; each leaves once its changes are stored.
  await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  await page.close();
  const portfolio = await open('/portfolio');
  await portfolio.waitForFunction(
    () => {
      const a = globalThis.__vexilorAutomation;
      return ['ACME', 'ZZETF'].every((ticker) => a.getRelataDb().first(a.schema.marketCache, { ticker }));
    },
    null,
    { timeout: 60000 },
  );
  await portfolio.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  await portfolio.close();
  const status = await open('/settings/ceny/stan');
  const acme = status.getByTestId('price-status-ticker').filter({ hasText: 'ACME' });
  await acme.getByText('11.12.2026').waitFor();
  assert.match(await acme.textContent(), /Arkusz Vexilora/);
  assert.match(await acme.textContent(), /OK/);
  const aapl = status.getByTestId('price-status-ticker').filter({ hasText: 'ZZETF' });
  await aapl.getByText('Notowania', { exact: false }).waitFor();
  const nosrc = status.getByTestId('price-status-ticker').filter({ hasText: 'NOSRC' });
  assert.match(await nosrc.textContent(), /Brak źródła cen — przypisz typ instrumentu w Źródłach cen/);
  assert.equal(await status.getByTestId('price-status-source').count(), 2);
  const statusText = await status.locator('body').textContent();
  assert.ok(!statusText.includes(API_KEY) && !statusText.includes(encodeURIComponent(API_KEY)));
  // On a wide screen the header's columns stand over the values.
  const lefts = (row) => row.locator(':scope > span').evaluateAll((cells) => cells.map((c) => Math.round(c.getBoundingClientRect().left)));
  for (const [card, first, row] of [
    ['price-status-sources', 'Ostatnie pobranie', 'price-status-source'],
    ['price-status-tickers', 'Data ceny', 'price-status-ticker'],
  ]) {
    const header = status.getByTestId(card).getByText(first, { exact: true }).locator('..');
    assert.deepEqual(await lefts(status.getByTestId(row).first()), await lefts(header), card);
  }
  await status.screenshot({ path: `${SHOTS}sources-price-status.png`, fullPage: true });
  await status.setViewportSize({ width: 390, height: 844 });
  await status.screenshot({ path: `${SHOTS}sources-price-status-phone.png`, fullPage: true });

  // The request log: every request, the key never shown.
  await status.close();
  const log = await open('/settings/network-log');
  const table = log.getByTestId('network-log-table');
  await table.waitFor();
  const urls = await table.getByTestId('log-url').allTextContents();
  assert.ok(urls.some((url) => url.includes('/api/csv/ZZETF') && url.includes('key=***')), urls.join('\n'));
  const purposes = await table.locator('tbody tr td:nth-child(4)').allTextContents();
  assert.ok(new Set(purposes).size >= 3, purposes.join(', '));
  assert.ok(urls.some((url) => url.includes(`/spreadsheets/d/e/${KEY}/pub`)), urls.join('\n'));
  const body = await log.locator('body').textContent();
  assert.ok(!body.includes(API_KEY) && !body.includes(encodeURIComponent(API_KEY)), 'the key is never shown');
  await table.getByText('zawiera Twój klucz (ukryty)').first().waitFor();
  await log.screenshot({ path: `${SHOTS}sources-network-log.png`, fullPage: true });
  await log.setViewportSize({ width: 390, height: 844 });
  await log.screenshot({ path: `${SHOTS}sources-network-log-phone.png`, fullPage: true });

  // Nothing of the key was stored in the log either.
  const stored = await log.evaluate(() => {
    const a = globalThis.__vexilorAutomation;
    return JSON.stringify(a.getRelataDb().select(a.schema.networkLogs));
  });
  assert.ok(!stored.includes(API_KEY) && !stored.includes(encodeURIComponent(API_KEY)));
});

test('the request log exports its rows through the platform and clears after confirmation', async () => {
  const page = await open('/settings/network-log');
  await page.getByTestId('network-log-table').waitFor();
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Eksportuj CSV' }).click();
  const file = await download;
  assert.match(file.suggestedFilename(), /^vexilor-log-zapytan-\d{4}-\d{2}-\d{2}\.csv$/);
  await page.getByRole('button', { name: 'Wyczyść log' }).click();
  await page.getByRole('button', { name: 'Tak, wyczyść log' }).focus();
  await page.keyboard.press('Enter');
  await page.getByText('Brak zarejestrowanych zapytań w ostatnich 30 dniach.').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Eksportuj CSV' }).isDisabled(), true);
  // The button that opened the confirmation is disabled now: the focus lands on the title, not the page's body.
  await page.getByRole('alertdialog').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Log zapytań');
});

/** Opens the price-history import on the price settings and picks a file of `text` there. */
async function pickHistoryFile(text) {
  const page = await open('/settings/ceny');
  await page.getByRole('button', { name: 'Importuj historię z CSV' }).click();
  const dialog = page.getByRole('dialog', { name: 'Import historii cen' });
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    dialog.getByRole('button', { name: 'Wybierz plik CSV' }).click(),
  ]);
  await chooser.setFiles({ name: 'historia.csv', mimeType: 'text/csv', buffer: Buffer.from(text) });
  return { page, dialog };
}

test('a price-history file saved with semicolons is refused for its separator', async () => {
  // As a spreadsheet set to Polish saves it: the marker in A1, semicolons between the cells.
  const { page, dialog } = await pickHistoryFile('\ufeff#vexilor:historia_mies:v1;;\r\nTicker;Data;Cena\r\nACME;2024-01-31;10,5\r\n');
  const alert = dialog.getByRole('alert');
  await alert.waitFor();
  assert.match(await alert.textContent(), /^Plik historia_mies rozdziela kolumny średnikiem \(„;”\)/);
  await page.screenshot({ path: `${SHOTS}sources-history-import-separator.png` });
});

test('a price-history file is previewed and saved, and its closes are stored', async () => {
  const { page, dialog } = await pickHistoryFile(
    '#vexilor:historia_mies:v1\r\nTicker,Data,Cena,Min,Max,Waluta\r\nHIST1,2024-01-31,10.5,,,PLN\r\nHIST1,2024-02-29,11.25,,,PLN\r\n',
  );
  await dialog.getByText('HIST1 2024-01-31 – 2024-02-29, wierszy: 2').waitFor();
  await page.screenshot({ path: `${SHOTS}sources-history-import-preview.png` });
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Zapisano wierszy historii: 2').waitFor();
  const closes = await page.evaluate(() =>
    globalThis.__vexilorAutomation.getRelataDb().call('history.firstCloseDate', { ticker: 'HIST1', localOffsetMinutes: 0 }),
  );
  assert.ok(closes, 'the first stored close of HIST1');
});

test('an unbroken run of text in a history file wraps inside the import dialog, which keeps its button in reach', async () => {
  const long = 'Z'.repeat(400);
  const { page, dialog } = await pickHistoryFile(
    `#vexilor:historia_mies:v1\r\nTicker,Data,Cena,Waluta\r\n${long},2024-01-31,10,PLN\r\n${long},2024-02-30,11,PLN\r\n`,
  );
  await dialog.getByText('Odrzucone wiersze: 1').waitFor();
  const content = page.getByTestId('price-history-import-dialog');
  const box = await content.boundingBox();
  const save = await dialog.getByRole('button', { name: 'Zapisz' }).boundingBox();
  assert.equal(await content.evaluate((node) => node.scrollWidth - node.clientWidth), 0);
  assert.ok(save.x + save.width <= box.x + box.width, `"Zapisz" ends at ${save.x + save.width}, the dialog at ${box.x + box.width}`);
  await page.screenshot({ path: `${SHOTS}sources-history-import-long-text.png` });
});

test('the history synchronisation reads the sources’ long answers on the background engine and stores them', async () => {
  // A profile of its own: the sources of the tests above stay out of it.
  const own = await startBrowser();
  try {
    await forwardHost(own.context, DOCUMENT_HOST, sheets.origin);
    const page = await own.context.newPage();
    const workers = [];
    page.on('worker', (worker) => workers.push(worker.url()));
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    const day = (back) => new Date(Date.now() - back * 86_400_000).toISOString().slice(0, 10);
    const closes = Array.from({ length: 40 }, (_, i) => ({ date: day(45 - i), close: 20 + i / 8, currency: 'PLN' }));
    sheets.quotes.set('ZZDAILY', closes);
    await page.evaluate(
      async ({ key, host, apiKey, since }) => {
        const a = globalThis.__vexilorAutomation;
        const now = Date.now();
        await a.relataMutate((db) => {
          const account = db.insert(a.schema.accounts, { name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
          for (const [ticker, type, date] of [['ACME', 'STOCK', Date.UTC(2025, 5, 2)], ['ZZDAILY', 'ETF', since]]) {
            const asset = db.insert(a.schema.assets, { ticker, name: ticker, type, metadata: { currency: 'PLN' } });
            db.insert(a.schema.transactions, { assetId: asset.id, accountId: account.id, type: 'BUY', date, quantity: 1, price: 10, currency: 'PLN' });
          }
          const common = { headers: null, factor: '1', tickerMap: {}, minRefreshMinutes: 60 };
          const columns = { tickerColumn: 'Ticker', priceColumn: 'Cena', currencyColumn: 'Waluta', dateColumn: 'Data', delimiter: ',' };
          const roles = { ceny: '101', katalog: '202', historia_mies: '303', historia_rok: '404' };
          const sheet = { key, roles, version: 1 };
          db.call('ownSource.save', {
            payload: {
              ...common, name: 'Arkusz', kind: 'sheet', apiKey: '', decimalSeparator: ',', assetTypes: ['STOCK'],
              urlTemplate: `https://${host}/spreadsheets/d/e/${key}/pub?gid=101&single=true&output=csv`,
              mapping: { ...columns, sheet },
            },
            now, sheetsHost: host,
          });
          db.call('ownSource.save', {
            payload: {
              ...common, name: 'Notowania', kind: 'csv', apiKey, decimalSeparator: '.', assetTypes: ['ETF'],
              urlTemplate: `https://${host}/api/csv/{TICKER}?from={FROM}&to={TO}&key={KEY}`,
              mapping: { priceColumn: 'close', dateColumn: 'date', currencyColumn: 'currency', delimiter: ',', hasHeader: true },
            },
            now, sheetsHost: host,
          });
        });
      },
      { key: KEY, host: DOCUMENT_HOST, apiKey: API_KEY, since: Date.parse(`${day(45)}T00:00:00Z`) },
    );
    // The dashboard's returns ask for the history.
    await page.getByRole('link', { name: 'Dashboard' }).first().click();
    const firstClose = (ticker) =>
      page.evaluate(
        (name) => globalThis.__vexilorAutomation.getRelataDb().call('history.firstCloseDate', { ticker: name, localOffsetMinutes: 0 }),
        ticker,
      );
    // The day's prices are stored as closes too: done once the sheet's tabs are read and the daily
    // closes stored from the first.
    await page.waitForFunction(
      (first) => {
        const db = globalThis.__vexilorAutomation.getRelataDb();
        const read = db.call('prices.loadSources').some((source) => source.kind === 'sheet' && source.historyReadAt);
        return read && db.call('history.firstCloseDate', { ticker: 'ZZDAILY', localOffsetMinutes: 0 }) === first;
      },
      closes[0].date,
      { timeout: 60_000 },
    );
    // The sheet's year-end close of ACME (its month-end close is later) and the first daily close.
    assert.equal(await firstClose('ACME'), '2025-12-31');
    assert.equal(await firstClose('ZZDAILY'), closes[0].date);
    assert.ok(
      workers.some((url) => url.includes('engineWorker')),
      `the answers are read on the background engine; workers: ${workers.join(', ') || 'none'}`,
    );
    assert.deepEqual(own.consoleErrors, []);
  } finally {
    await own.close();
  }
});

test('in the demo both price cards are read-only with the note', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/demo/settings/ceny`);
  await waitForApp(page);
  const section = page.getByTestId('price-sources-section');
  await section.waitFor();
  assert.equal(await page.getByText('Niedostępne w demo.').count(), 2);
  assert.equal(await section.getByRole('button', { name: 'Dodaj źródło' }).count(), 0);
  assert.equal(await section.getByRole('button', { name: 'Importuj historię z CSV' }).count(), 0);
  for (const box of await page.locator('input[name="fx-source"]').all()) assert.equal(await box.isDisabled(), true);
  await page.screenshot({ path: `${SHOTS}sources-demo.png`, fullPage: true });
});

test('an unbroken value in a source error or a row status wraps inside its card at phone width', async () => {
  const page = await open('/settings/ceny/stan', { width: 390, height: 844 });
  const word = 'x'.repeat(150);
  await page.evaluate(async (long) => {
    const a = globalThis.__vexilorAutomation;
    const sheet = a.getRelataDb().select(a.schema.priceSources).find((s) => s.kind === 'sheet');
    await a.relataMutate((db) => {
      db.update(a.schema.priceSources, { id: sheet.id }, { lastError: `zakładka 101 nie jest ceny (znacznik „#vexilor:${long}:v1”)`, lastAttemptAt: Date.now() });
      db.update(a.schema.priceStatus, { sourceId: sheet.id, ticker: 'ACME' }, { status: 'unreadable', detail: `wiersz 3: ${long}` });
    });
  }, word);
  await page.getByTestId('price-status-ticker').filter({ hasText: `wiersz 3: ${word}` }).waitFor();
  await page.getByTestId('price-status-source').filter({ hasText: word }).waitFor();
  await page.screenshot({ path: `${SHOTS}sources-price-status-long-phone.png`, fullPage: true });
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  assert.deepEqual(browser.consoleErrors, []);
});
