import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { startBrowser, startServer, waitForApp } from './harness.mjs';

let server;
const shots = process.env.E2E_SCREENSHOTS;
const downloads = mkdtempSync(join(tmpdir(), 'vexilor-data-'));

before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.close();
  rmSync(downloads, { recursive: true, force: true });
});

// Names that would shift columns in a naive file, crypto quantities with 8 places, a sub-grosz price.
async function seed(page) {
  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => {
      const s = a.schema;
      const general = db.select(s.accounts).find((x) => x.name === 'Ogólne');
      const sp = db.insert(s.subPortfolios, { name: 'Emerytura; "IKE"\nna później' });
      const stock = db.insert(s.assets, { ticker: 'ABC;D', name: 'Spółka "Nowa";\nPółnoc', type: 'STOCK' });
      const btc = db.insert(s.assets, { ticker: 'BTC', name: 'Bitcoin', type: 'CRYPTO' });
      const penny = db.insert(s.assets, { ticker: 'PENNY', name: 'Grosz', type: 'STOCK' });
      const day = (d) => Date.UTC(2024, 0, d);
      const tx = (asset, type, date, quantity, price, extra = {}) =>
        db.insert(s.transactions, {
          assetId: asset.id,
          accountId: general.id,
          type,
          date,
          quantity,
          price,
          currency: 'PLN',
          fxRate: 1,
          fee: 0,
          ...extra,
        });
      const buys = [
        tx(stock, 'BUY', day(15), 3, 123.456789, { fee: 0.01, subPortfolioId: sp.id }),
        tx(btc, 'BUY', day(16), 0.12345678, 187654.321),
        tx(penny, 'BUY', day(17), 100000, 0.0045),
      ];
      tx(btc, 'SELL', day(18), 0.00000001, 190000);
      db.call('funding.backfill', { accountId: general.id, purchaseIds: buys.map((b) => b.id), now: Date.now() });
    });
    await a.flushSave();
  });
}

function netWorth(page) {
  return page.evaluate(() => {
    const db = globalThis.__vexilorAutomation.getRelataDb();
    const prices = { 'ABC;D': 130.5, BTC: 200000.12, PENNY: 0.0051 };
    const answers = {};
    for (const need of db.call('valuation.pricesNeeded', {}))
      answers[need.ticker] = { price: prices[need.ticker] ?? 1, currency: 'PLN', asOfDate: null, source: 'test', stale: false };
    const result = db.call('valuation.netWorth', { today: '2024-02-01', now: Date.now(), answers });
    return result.totalNetWorth.amount;
  });
}

const count = (page, table) =>
  page.evaluate((t) => {
    const a = globalThis.__vexilorAutomation;
    return a.getRelataDb().count(a.schema[t]);
  }, table);

async function download(page, click) {
  const [file] = await Promise.all([page.waitForEvent('download'), click()]);
  const path = join(downloads, file.suggestedFilename());
  await file.saveAs(path);
  return { name: file.suggestedFilename(), path };
}

test('data: a backup and a CSV export bring back the same net worth after everything was cleared', async () => {
  const browser = await startBrowser();
  // A page of the same origin that is not the program, to clear its storage as a user clearing site data would.
  await browser.context.route(
    (url) => url.pathname === '/blank',
    (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>blank</title>' }),
  );
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/`);
    await waitForApp(page);
    await seed(page);
    const before = await netWorth(page);
    assert.ok(Number(before) > 0);

    await page.goto(`${server.url}/settings`);
    await page.getByTestId('settings-backup-dot').waitFor();
    await page.goto(`${server.url}/settings/dane`);
    await page.getByTestId('unbacked-changes').waitFor();
    if (shots) await page.screenshot({ path: `${shots}/data-settings-desktop.png`, fullPage: true });

    await page.getByTestId('export-json').click();
    const dialog = page.getByTestId('backup-export-dialog');
    await dialog.getByText('Kopia nie jest szyfrowana — przechowuj ją w bezpiecznym miejscu.').waitFor();
    if (shots) await page.screenshot({ path: `${shots}/backup-dialog.png` });
    const backup = await download(page, () => page.getByTestId('backup-export-submit').click());
    assert.match(backup.name, /^vexilor-backup-\d{4}-\d{2}-\d{2}\.json$/);
    await dialog.waitFor({ state: 'detached' });
    await page.getByTestId('unbacked-changes').waitFor({ state: 'detached' });

    const csv = await download(page, () => page.getByTestId('export-csv').click());
    assert.match(csv.name, /^vexilor-eksport-\d{4}-\d{2}-\d{2}\.csv$/);
    const csvText = readFileSync(csv.path, 'utf8');
    assert.ok(csvText.startsWith('\uFEFFData;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena;Waluta;Kurs_NBP;Prowizja;Subportfel;Wartość_PLN\n'));
    assert.ok(csvText.includes('"ABC;D";"Spółka ""Nowa"";\nPółnoc";Akcje;KUPNO;3,0000;123,456789;'));
    assert.ok(csvText.includes(';0,12345678;187654,321;'));
    assert.ok(csvText.includes(';100000,0000;0,0045;'));

    // Clear everything: the stored database and the page's own settings. The page's pending save is
    // written first, so that leaving it hands nothing on to be written after the clearing.
    await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
    await page.goto(`${server.url}/blank`);
    await page.evaluate(async () => {
      localStorage.clear();
      const root = await navigator.storage.getDirectory();
      for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
    });
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    assert.equal(await count(page, 'transactions'), 0);

    // The backup back.
    await page.getByTestId('import-file-input').setInputFiles(backup.path);
    await page.getByRole('button', { name: 'Tak, przywróć kopię' }).click();
    await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor();
    assert.equal(await netWorth(page), before);

    // And the CSV over it, replacing every asset and transaction.
    await page.getByTestId('import-file-input').setInputFiles(csv.path);
    const preview = page.getByTestId('csv-preview');
    await preview.getByText('Podgląd (pierwsze 4 z 4 wierszy)').waitFor();
    if (shots) await page.screenshot({ path: `${shots}/csv-preview.png` });
    await page.getByTestId('csv-replace').click();
    // The import's outcome is announced: it lands in a live region that was in the page before it.
    const status = page.getByTestId('import-status');
    assert.equal(await status.getAttribute('role'), 'status');
    await page.getByRole('button', { name: 'Tak, wyczyść i importuj' }).click();
    await status.getByText('Zaimportowano pomyślnie 4 pozycje.').waitFor();
    assert.equal(await netWorth(page), before);
    const names = await page.evaluate(() => {
      const a = globalThis.__vexilorAutomation;
      return a.getRelataDb().select(a.schema.assets).map((x) => x.name).sort();
    });
    assert.deepEqual(names, ['Bitcoin', 'Grosz', 'Spółka "Nowa";\nPółnoc']);

    // A holdings file saved by a spreadsheet in Polish settings is Windows-1250: its letters come in as written.
    const ansi = join(downloads, 'z-arkusza.csv');
    const cp1250 = { Ż: 0xaf, ó: 0xf3, ł: 0xb3, ś: 0x9c };
    writeFileSync(ansi, Buffer.from([...'Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena\r\n2024-02-01;ZAB;Żabka Północ;Akcje;KUPNO;2;10\r\n'].map((c) => cp1250[c] ?? c.charCodeAt(0))));
    await page.getByTestId('import-file-input').setInputFiles(ansi);
    await page.getByTestId('csv-append').click();
    await page.getByText('Zaimportowano pomyślnie 1 pozycję.').waitFor();
    const added = await page.evaluate(() => {
      const a = globalThis.__vexilorAutomation;
      return a.getRelataDb().select(a.schema.assets).find((x) => x.ticker === 'ZAB')?.name;
    });
    assert.equal(added, 'Żabka Północ');

    // A file of another kind is refused without touching anything.
    await page.getByTestId('import-file-input').setInputFiles({ name: 'arkusz.xlsx', mimeType: 'application/octet-stream', buffer: Buffer.from('x') });
    await page.getByText('Obsługiwane są tylko pliki .csv i .json').waitFor();

    // A transactions file over the size the program imports is refused before it is read, naming the limit.
    const transactionsBefore = await count(page, 'transactions');
    const huge = join(downloads, 'ogromny.csv');
    writeFileSync(huge, Buffer.alloc(50_000_001, 'A;1\n'));
    await page.getByTestId('import-file-input').setInputFiles(huge);
    await page
      .getByText('Błąd parsowania pliku: Plik jest za duży do importu: najwyżej 200 000 wierszy i 50 MB. Podziel go na mniejsze pliki.')
      .waitFor();
    assert.equal(await count(page, 'transactions'), transactionsBefore);

    await page.setViewportSize({ width: 390, height: 844 });
    if (shots) await page.screenshot({ path: `${shots}/data-settings-phone.png`, fullPage: true });
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

/** A backup of one account, with `data` changed by `change` (or the whole file, when it returns text). */
const refusedBackup = (change) => {
  const data = { accounts: [{ id: 'zz', name: 'Z kopii', institution: 'Bank', type: 'CASH', createdAt: 1, updatedAt: 1 }], subPortfolios: [], assets: [], transactions: [] };
  const changed = change(data);
  return typeof changed === 'string' ? changed : JSON.stringify({ version: 1, timestamp: 1, data: changed });
};
const REFUSED_BACKUPS = [
  ['no JSON', refusedBackup(() => '{"version": 1, "data": '), 'Nieprawidłowy format JSON'],
  ['a newer version', refusedBackup(() => JSON.stringify({ version: 2, data: {} })), 'Nieobsługiwana wersja schematu: 2. Oczekiwano: 1'],
  ['assets not a list', refusedBackup((d) => ({ ...d, assets: {} })), 'Brak wymaganej tablicy "assets" w sekcji "data"'],
  ['a price history of null', refusedBackup((d) => ({ ...d, priceHistory: null })), 'Pole "priceHistory" w sekcji "data" musi być tablicą'],
];

test('data: a backup refused when read says why, and leaves the keyboard on "Wybierz plik" and the data as it was', async () => {
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    const pick = page.getByRole('button', { name: 'Wybierz plik' });
    const accountsBefore = await count(page, 'accounts');
    for (const [name, text, reason] of REFUSED_BACKUPS) {
      // Chosen with the button in focus: it is disabled while the file is read, which drops its focus.
      await pick.focus();
      await page.getByTestId('import-file-input').setInputFiles({ name: 'kopia.json', mimeType: 'application/json', buffer: Buffer.from(text) });
      const alert = page.getByRole('alert').filter({ hasText: 'Błąd parsowania pliku: ' });
      await alert.getByText(`Błąd parsowania pliku: ${reason}`, { exact: true }).waitFor();
      await page.waitForFunction(() => document.activeElement?.textContent === 'Wybierz plik', null, { timeout: 2000 }).catch(() => {});
      const focused = await page.evaluate(() => `${document.activeElement?.tagName} ${document.activeElement?.textContent?.slice(0, 30)}`);
      assert.equal(focused, 'BUTTON Wybierz plik', name);
      assert.equal(await page.getByRole('dialog').count(), 0, name);
      assert.equal(await count(page, 'accounts'), accountsBefore, name);
    }
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

test('data: the transactions CSV from the keyboard keeps the focus on its button, saved or refused', async () => {
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    const button = page.getByTestId('export-csv');
    const focusedOnButton = () => button.evaluate((element) => element === document.activeElement);
    await button.focus();
    await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
    await page.waitForFunction((e) => !e.disabled, await button.elementHandle());
    assert.equal(await focusedOnButton(), true, 'after a saved file');
    // A browser that refuses to make the file: the failure is told, and the keyboard stays put.
    await page.evaluate(() => {
      URL.createObjectURL = () => {
        throw new Error('quota');
      };
    });
    await page.keyboard.press('Enter');
    await page.getByRole('alert').getByText('Nie udało się zapisać pliku. Spróbuj ponownie.', { exact: true }).waitFor();
    await page.waitForFunction((e) => !e.disabled, await button.elementHandle());
    assert.equal(await focusedOnButton(), true, 'after a refused file');
  } finally {
    await browser.close();
  }
});

/** Makes the backup reminder due: tracking started 31 days ago, no snooze. */
function reminderDue(page) {
  return page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => {
      for (const key of ['backup_tracking_started_at', 'backup_reminder_snoozed_until']) db.delete(a.schema.appSettings, { key });
      db.insert(a.schema.appSettings, { key: 'backup_tracking_started_at', value: String(Date.now() - 31 * 86400000) });
    });
  });
}

test('data: the reminder bar shows 30 days after tracking started; snoozing or backing up from it hides it and leaves the focus on the page', async () => {
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/`);
    await waitForApp(page);
    await seed(page);
    await reminderDue(page);
    const bar = page.getByTestId('backup-reminder-banner');
    await bar.getByText('Nie masz jeszcze kopii zapasowej.', { exact: false }).waitFor();
    if (shots) await page.screenshot({ path: `${shots}/reminder-bar.png` });
    // Both take the bar away with the button that had the focus: it goes to the page's content, not its body.
    const focusedInMain = () => page.evaluate(() => document.activeElement === document.querySelector('main'));
    await page.getByTestId('backup-reminder-snooze').click();
    await bar.waitFor({ state: 'detached' });
    assert.equal(await focusedInMain(), true);

    // A backup made from the bar closes its dialog after the bar went away.
    await reminderDue(page);
    await page.getByTestId('backup-reminder-export').focus();
    await page.keyboard.press('Enter');
    await download(page, () => page.getByRole('button', { name: 'Pobierz kopię zapasową' }).press('Enter'));
    await bar.waitFor({ state: 'detached' });
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await focusedInMain(), true);
  } finally {
    await browser.close();
  }
});

test('data: an encrypted backup from the keyboard: the focus stays in the password dialog after each failed attempt', async () => {
  const password = 'Zażółć gęślą jaźń 2024';
  const plain = join(downloads, 'kopia.json');
  const encrypted = join(downloads, 'kopia-zaszyfrowana.json');
  const stamps = { createdAt: 1, updatedAt: 1 };
  const account = { id: 'zz', name: 'Konto z kopii', institution: 'Bank', type: 'CASH', ...stamps };
  writeFileSync(plain, JSON.stringify({ version: 1, timestamp: 1, data: { accounts: [account], subPortfolios: [], assets: [], transactions: [] } }));
  // Written by a second implementation of the format, with few iterations so the test runs quickly.
  execFileSync('/usr/bin/python3', [resolve(import.meta.dirname, '../tests/crosscheck/backup.py'), 'encrypt', plain, encrypted, '--password', 'env:PASSWORD', '--iterations', '1000'], {
    env: { ...process.env, PASSWORD: password },
  });
  const file = JSON.parse(readFileSync(encrypted, 'utf8'));
  const damaged = join(downloads, 'uszkodzona-zaszyfrowana.json');
  writeFileSync(damaged, JSON.stringify({ ...file, kdf: { ...file.kdf, iterations: 10_000_001 } }));

  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    const field = page.getByLabel('Hasło główne tej kopii');
    const fieldHasFocus = () => field.evaluate((element) => element === document.activeElement);

    await page.getByTestId('import-file-input').setInputFiles(encrypted);
    await field.fill('nie to hasło');
    await field.press('Enter');
    await page.getByTestId('decrypt-dialog').getByText('Nieprawidłowe hasło').waitFor();
    assert.equal(await field.inputValue(), '');
    assert.equal(await fieldHasFocus(), true);

    // The password typed in decomposed form opens a backup made with the composed one.
    await field.fill(password.normalize('NFD'));
    await field.press('Enter');
    await page.getByRole('button', { name: 'Tak, przywróć kopię' }).click();
    await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor();
    assert.deepEqual(
      await page.evaluate(() => {
        const a = globalThis.__vexilorAutomation;
        return a.getRelataDb().select(a.schema.accounts).map((x) => x.name);
      }),
      ['Konto z kopii'],
    );

    await page.getByTestId('import-file-input').setInputFiles(damaged);
    await field.fill(password);
    await field.press('Enter');
    await page.getByTestId('decrypt-dialog').getByText('Plik kopii jest uszkodzony i nie da się go odczytać.').waitFor();
    assert.equal(await field.inputValue(), password);
    assert.equal(await fieldHasFocus(), true);
  } finally {
    await browser.close();
  }
});

test('data: a file that refers to rows it lacks and holds times no date can show restores, and every screen still draws', async () => {
  const T = Date.UTC(2025, 0, 1);
  const stamps = { createdAt: T, updatedAt: T };
  const tx = (id, assetId, accountId, type, date, quantity, price, extra = {}) => ({
    id, assetId, accountId, type, date, quantity, price, currency: 'PLN', fxRate: 1, fee: 0,
    notes: null, subPortfolioId: null, fundedTxId: null, ...stamps, ...extra,
  });
  // Only the columns' types are checked on restore; what the rows refer to, and whether a time is a
  // moment, is for the screens to live with.
  const data = {
    accounts: [
      { id: 'a1', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN', subPortfolioId: 'no-such-portfolio', ikzeBusiness: 0, okiLimit: null, ...stamps },
      { id: 'a2', name: '', institution: '', type: 'OKI', currency: 'XYZ', subPortfolioId: null, ikzeBusiness: 1, okiLimit: 'abc', ...stamps },
    ],
    subPortfolios: [{ id: 's1', name: 'Portfel', color: 'zielony', description: null, benchmarkTicker: 'NOPE', ...stamps }],
    assets: [
      { id: 'as1', ticker: 'AAA', name: 'A', type: 'STOCK', subPortfolioId: 'no-such-portfolio', managementMode: 'GRANULAR', metadata: { currency: 123, dimensions: 'x' }, ...stamps },
    ],
    transactions: [
      tx('t1', 'no-such-asset', 'a1', 'BUY', T, 1, 10, { fundedTxId: 'no-such-transaction' }),
      tx('t2', 'as1', 'no-such-account', 'BUY', T, 1, 10),
      tx('t3', 'as1', 'a1', 'SELL', 8.64e15 + 1, 1e308, 1e308, { currency: 'usd', fee: -5 }),
      tx('t4', 'as1', 'a1', 'DIVIDEND', -8.64e15 - 1, 1, 5),
    ],
    rebalancingStrategies: [{ id: 'st1', name: 'Strategia', isActive: 1, ...stamps }],
    rebalancingTargets: [
      { strategyId: 'no-such-strategy', ticker: 'AAA', targetPct: '50', displayOrder: 0, ...stamps },
      { strategyId: 'st1', ticker: 'AAA', targetPct: 'abc', displayOrder: 0, ...stamps },
    ],
    rebalancingAvailability: [{ accountId: 'no-such-account', ticker: 'AAA' }],
    retirementLimits: [{ kind: 'IKE', amount: 'xyz', year: 99999, updatedAt: T }],
    priceSources: [
      {
        id: 'p1', name: 'Moje źródło', kind: 'json', urlTemplate: 'https://prices.example/{TICKER}', apiKey: null,
        headers: null, mapping: {}, assetTypes: ['STOCK'], tickerMap: {}, minRefreshMinutes: 60, position: 1,
        lastAttemptAt: 8.64e15 + 1, lastError: null, activeRows: null, historyReadAt: -8.64e15 - 1, ...stamps,
      },
    ],
    priceHistory: [{ ticker: 'AAA', date: '2024-13-45', close: 1, currency: 'PLN', source: 'manual' }],
    usage: { termsAcceptedAt: T, nextPromptAt: 8.64e15 + 5, promptOrdinal: 1e15 },
  };
  const file = join(downloads, 'dziwna-kopia.json');
  writeFileSync(file, JSON.stringify({ version: 1, timestamp: T, data }));

  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.getByTestId('import-file-input').setInputFiles(file);
    await page.getByRole('button', { name: 'Tak, przywróć kopię' }).click();
    await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor();
    assert.equal(await count(page, 'transactions'), 4);

    await page.goto(`${server.url}/settings/ceny`);
    await page.getByText('Ostatnia próba pobrania: —').waitFor();
    for (const [path, screen] of [
      ['/', 'screen-dashboard'],
      ['/portfolio', 'screen-portfolio'],
      ['/portfolio/struktura', 'portfolio-structure'],
      ['/portfolio/gotowka', 'screen-cash-ledger'],
      ['/rebalancing', 'screen-rebalancing'],
      ['/dividends', 'screen-dividends'],
      ['/settings/konta', 'screen-settings-konta'],
      ['/settings/ceny/stan', 'screen-price-status'],
      ['/settings/dane', 'screen-settings-dane'],
    ]) {
      await page.goto(`${server.url}${path}`);
      await page.getByTestId(screen).waitFor();
    }
    await page.goto(`${server.url}/settings/o-vexiloru`);
    await page.getByTestId('screen-settings-o-vexiloru').waitFor();
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

test('data: a backup edited by hand and saved by a Windows editor in its code page or as "Unicode" restores its Polish letters', async () => {
  const T = Date.UTC(2025, 0, 1);
  const stamps = { createdAt: T, updatedAt: T };
  const data = {
    accounts: [{ id: 'a1', name: 'Ogólne', institution: 'Własne', type: 'REGULAR', currency: 'PLN', subPortfolioId: null, ikzeBusiness: 0, okiLimit: null, ...stamps }],
    subPortfolios: [],
    assets: [{ id: 'as1', ticker: 'ZAB', name: 'Żabka Północ', type: 'STOCK', subPortfolioId: null, managementMode: 'GLOBAL', metadata: null, ...stamps }],
    transactions: [],
  };
  // Pretty-printed with CR LF, as an editor leaves a file it has reformatted.
  const text = JSON.stringify({ version: 1, timestamp: T, data }, null, 2).replace(/\n/g, '\r\n');
  const cp1250 = { Ż: 0xaf, ó: 0xf3, ł: 0xb3 };
  const files = [
    ['Windows-1250', Buffer.from([...text].map((c) => cp1250[c] ?? c.charCodeAt(0)))],
    ['UTF-16 LE', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')])],
  ];

  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    for (const [encoding, buffer] of files) {
      await page.getByTestId('import-file-input').setInputFiles({ name: 'kopia.json', mimeType: 'application/json', buffer });
      await page.getByRole('button', { name: 'Tak, przywróć kopię' }).click();
      await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor();
      const names = await page.evaluate(() => {
        const a = globalThis.__vexilorAutomation;
        const db = a.getRelataDb();
        return [...db.select(a.schema.accounts), ...db.select(a.schema.assets)].map((x) => x.name);
      });
      assert.deepEqual(names, ['Ogólne', 'Żabka Północ'], encoding);
      await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor({ state: 'detached' });
    }
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

test('data: a CSV line refused for a long word that has no space keeps the import check inside a phone’s screen', async () => {
  // A type cell holding a pasted run of text is quoted back whole in the line's error.
  const WORD = 'ZAKUPAKCJIŻÓŁWIA'.repeat(25);
  const csv = [
    'Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena;Waluta;Kurs_NBP;Prowizja;Subportfel;Wartość_PLN',
    `2024-01-05;ABC;Spółka;Akcje;${WORD};1;10;PLN;1;0;;10`,
    '2024-01-05;ABD;Spółka;Akcje;KUPNO;1;10;PLN;1;0;;10',
  ].join('\n');
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 320, height: 640 });
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.getByTestId('import-file-input').setInputFiles({ name: 'import.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    const preview = page.getByTestId('csv-preview');
    await preview.getByText(WORD.slice(0, 30), { exact: false }).waitFor();
    const widths = await preview.evaluate((dialog) => ({ dialog: dialog.scrollWidth <= dialog.clientWidth, page: document.documentElement.scrollWidth <= innerWidth }));
    assert.deepEqual(widths, { dialog: true, page: true });
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});
