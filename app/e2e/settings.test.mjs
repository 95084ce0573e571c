import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

async function open(path, { viewport, init } = {}) {
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  if (init) await page.addInitScript(init);
  await page.goto(`${server.url}${path}`);
  await waitForApp(page);
  return page;
}

const rowNames = (page, testId) =>
  page.getByTestId(testId).evaluateAll((rows) => rows.map((r) => r.querySelector('a, span.font-medium')?.textContent));

test('accounts and sub-portfolios: create, rename, delete; the general account cannot be deleted', async () => {
  const page = await open('/settings/konta');
  await page.getByTestId('account-row').first().waitFor();
  const general = page.getByTestId('account-row').filter({ hasText: 'Ogólne' });
  assert.equal(await general.getByRole('button', { name: /Usuń konto/ }).count(), 0);

  await page.getByRole('button', { name: 'Dodaj konto' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Nazwa *').fill('Maklerskie');
  await dialog.getByLabel('Instytucja *').fill('Dom maklerski');
  await dialog.getByLabel('Typ *').selectOption('IKZE');
  assert.equal(await dialog.getByLabel(/^Limit IKZE na \d{4} \(zł\)$/).count(), 1);
  assert.equal(await dialog.getByLabel(/^Limit IKZE — działalność gospodarcza na/).count(), 1);
  await dialog.getByLabel('Waluta *').fill('usdx');
  assert.equal(await dialog.getByLabel('Waluta *').inputValue(), 'USD');
  await dialog.getByLabel(/^Limit IKZE na/).fill('abc');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Podaj kwotę w złotych, np. 28260 lub 9388,80').waitFor();
  assert.equal(await dialog.getByLabel('Nazwa *').inputValue(), 'Maklerskie', 'the form keeps what was typed');
  await dialog.getByLabel(/^Limit IKZE na/).fill('9388,80');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.getByTestId('account-row').filter({ hasText: 'Maklerskie' }).waitFor();
  assert.match(await page.getByTestId('accounts-section').textContent(), /2 konta w portfelu/);

  await page.getByRole('button', { name: 'Edytuj konto Maklerskie' }).click();
  assert.equal(await dialog.getByLabel(/^Limit IKZE na/).inputValue(), '9388,8');
  await dialog.getByLabel('Nazwa *').fill('Maklerskie IKZE');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.getByTestId('account-row').filter({ hasText: 'Maklerskie IKZE' }).waitFor();

  // An account that still holds a transaction is not deleted: the dialog says why and stays open.
  const automation = (code, arg) => page.evaluate(code, arg);
  const accountId = await automation(
    () =>
      globalThis.__vexilorAutomation
        .getRelataDb()
        .call('accounts.list', {})
        .find((a) => a.name === 'Maklerskie IKZE').id,
  );
  const depositId = await automation(
    (id) =>
      globalThis.__vexilorAutomation.relataMutate(
        (db) =>
          db.call('cash.addOperation', {
            type: 'DEPOSIT',
            values: { accountId: id, amount: '100', date: '2025-01-02' },
            now: Date.now(),
          }).id,
      ),
    accountId,
  );
  const confirm = page.getByRole('alertdialog');
  await page.getByRole('button', { name: 'Usuń konto Maklerskie IKZE' }).click();
  await confirm.getByText('Czy na pewno chcesz usunąć konto „Maklerskie IKZE"?').waitFor();
  await confirm.getByRole('button', { name: 'Usuń' }).click();
  await confirm.getByTestId('account-delete-error').getByText(/— ma 1 transakcję\. Przenieś je na inne konto/).waitFor();
  await page.screenshot({ path: `${SHOTS}settings-account-delete-refused.png` });
  await confirm.getByRole('button', { name: 'Anuluj' }).click();
  await confirm.waitFor({ state: 'detached' });
  assert.deepEqual(await rowNames(page, 'account-row'), ['Maklerskie IKZE', 'Ogólne']);
  await automation(
    (id) => globalThis.__vexilorAutomation.relataMutate((db) => db.call('cash.deleteOperation', { id })),
    depositId,
  );

  await page.getByRole('button', { name: 'Usuń konto Maklerskie IKZE' }).click();
  await confirm.getByText('Czy na pewno chcesz usunąć konto „Maklerskie IKZE"?').waitFor();
  assert.equal(await confirm.getByTestId('account-delete-error').count(), 0, 'a new attempt starts without the refusal');
  await confirm.getByRole('button', { name: 'Usuń' }).click();
  await page.getByTestId('account-row').filter({ hasText: 'Maklerskie' }).waitFor({ state: 'detached' });
  assert.deepEqual(await rowNames(page, 'account-row'), ['Ogólne']);

  await page.getByRole('button', { name: 'Dodaj sub-portfel' }).click();
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Podaj nazwę sub-portfela').waitFor();
  await dialog.getByLabel('Nazwa *').fill('Emerytura');
  await dialog.getByLabel('Kolor (HEX)').fill('#3b82f6');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.getByTestId('sub-portfolio-row').filter({ hasText: 'Emerytura' }).waitFor();
  await page.screenshot({ path: `${SHOTS}settings-accounts.png`, fullPage: true });

  // A second sub-portfolio of the same name (any case, spaces around) would be a second identical tab.
  await page.getByRole('button', { name: 'Dodaj sub-portfel' }).click();
  await dialog.getByLabel('Nazwa *').fill(' emerytura ');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Sub-portfel o nazwie „emerytura” już istnieje').waitFor();
  await page.screenshot({ path: `${SHOTS}settings-sub-portfolio-duplicate.png` });
  // Another field edited: the name is still taken, and its message stays until the name is edited.
  await dialog.getByLabel('Opis').pressSequentially('Na później');
  assert.equal(await dialog.getByLabel('Nazwa *').getAttribute('aria-invalid'), 'true');
  await dialog.getByText('Sub-portfel o nazwie „emerytura” już istnieje').waitFor({ timeout: 1000 });
  await dialog.getByRole('button', { name: 'Anuluj' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(await rowNames(page, 'sub-portfolio-row'), ['Emerytura']);

  await page.getByRole('button', { name: 'Edytuj sub-portfel Emerytura' }).click();
  await dialog.getByLabel('Nazwa *').fill('Emerytura 2050');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await page.getByTestId('sub-portfolio-row').filter({ hasText: 'Emerytura 2050' }).waitFor();
  await page.getByRole('button', { name: 'Usuń sub-portfel Emerytura 2050' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Usuń' }).click();
  await page.getByText('Brak sub-portfeli. Sub-portfele pozwalają grupować aktywa w wirtualne koszyki.').waitFor();
});

test('the general account’s name refused in the account dialog marks the name field and takes the keyboard there', async () => {
  const page = await open('/settings/konta');
  await page.getByTestId('account-row').first().waitFor();
  const dialog = page.getByRole('dialog');
  const name = dialog.getByLabel('Nazwa *');
  // A second account named "Ogólne", and the general account renamed: each refuses the name typed.
  const cases = [
    ['Dodaj konto', 'Ogólne', 'Konto o nazwie „Ogólne” już istnieje'],
    ['Edytuj konto Ogólne', 'Główne', 'Nie można zmienić nazwy konta „Ogólne” — jest wymagane do działania aplikacji.'],
  ];
  for (const [opener, typed, message] of cases) {
    await page.getByRole('button', { name: opener }).click();
    await name.fill(typed);
    await dialog.getByLabel('Instytucja *').fill('Bank');
    await dialog.getByRole('button', { name: 'Zapisz' }).click();
    await dialog.getByText(message, { exact: true }).waitFor();
    const seen = await name.evaluate((e) => ({
      focused: e === document.activeElement,
      invalid: e.getAttribute('aria-invalid'),
      described: (e.getAttribute('aria-describedby') ?? '').split(' ').map((id) => document.getElementById(id)?.textContent).join(' '),
    }));
    assert.deepEqual(seen, { focused: true, invalid: 'true', described: message }, opener);
    // Another field edited leaves the name as refused, with its message; the name edited takes both away.
    await dialog.getByLabel('Instytucja *').pressSequentially(' SA');
    assert.equal(await name.getAttribute('aria-invalid'), 'true', opener);
    await dialog.getByText(message, { exact: true }).waitFor({ timeout: 1000 });
    await name.pressSequentially('x');
    await page.waitForFunction(() => !document.querySelector('[role="dialog"] [aria-invalid="true"]'));
    assert.equal(await dialog.getByText(message, { exact: true }).count(), 0, opener);
    await dialog.getByRole('button', { name: 'Anuluj' }).click();
    await dialog.waitFor({ state: 'detached' });
  }
  const names = await page.evaluate(() => {
    const a = globalThis.__vexilorAutomation;
    return a.getRelataDb().select(a.schema.accounts).map((x) => x.name);
  });
  assert.deepEqual(names, ['Ogólne']);
});

test('the chosen theme applies at once and is kept after a reload; a display switch hides its menu item', async () => {
  const page = await open('/settings/wyglad');
  const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
  await page.getByRole('radio', { name: 'Ciemny' }).check();
  assert.equal(await isDark(), true);
  await page.reload();
  await waitForApp(page);
  assert.equal(await isDark(), true);
  assert.equal(await page.getByRole('radio', { name: 'Ciemny' }).isChecked(), true);
  await page.screenshot({ path: `${SHOTS}settings-appearance-dark.png`, fullPage: true });
  await page.getByRole('radio', { name: 'Jasny' }).check();
  assert.equal(await isDark(), false);

  const nav = page.getByRole('navigation', { name: 'Menu główne' });
  await nav.getByRole('link', { name: /Rebalans/ }).first().waitFor();
  await page.getByRole('switch', { name: 'Rebalansowanie' }).uncheck();
  await nav.getByRole('link', { name: /Rebalans/ }).first().waitFor({ state: 'detached' });
  await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  await page.reload();
  await waitForApp(page);
  assert.equal(await page.getByRole('switch', { name: 'Rebalansowanie' }).isChecked(), false);
  await page.getByRole('switch', { name: 'Rebalansowanie' }).check();
  await nav.getByRole('link', { name: /Rebalans/ }).first().waitFor();
});

test('with site storage blocked the chosen theme still colours the page and its radio tells the truth', async () => {
  // Chromium with site data blocked: reading the property itself throws.
  const page = await open('/settings/wyglad', {
    init: () =>
      Object.defineProperty(window, 'localStorage', {
        get: () => {
          throw new DOMException('Access is denied for this document.', 'SecurityError');
        },
      }),
  });
  const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
  assert.equal(await page.getByRole('radio', { name: 'System' }).isChecked(), true);
  for (const [choice, dark] of [
    ['Ciemny', true],
    ['Jasny', false],
  ]) {
    await page.getByRole('radio', { name: choice }).check();
    assert.equal(await isDark(), dark, choice);
  }
  await page.close();
});

test('a storage that refuses the deletion shows its message and keeps the data', async () => {
  const page = await open('/settings/konta');
  await page.evaluate(() =>
    globalThis.__vexilorAutomation.relataMutate((db) =>
      db.call('accounts.add', {
        input: { name: 'Zostaje', institution: 'Bank', type: 'REGULAR', currency: 'PLN' },
        limits: [],
        now: Date.now(),
        localOffsetMinutes: 0,
      }),
    ),
  );
  await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  // The browser's file store refuses to delete: clearing must say so, not pass for done.
  await page.evaluate(() => {
    FileSystemDirectoryHandle.prototype.removeEntry = () =>
      Promise.reject(new DOMException('Plik jest zablokowany', 'NoModificationAllowedError'));
  });
  await page.getByRole('link', { name: 'Ustawienia' }).first().click();
  await page.getByRole('link', { name: /Konserwacja/ }).click();
  await page.getByRole('button', { name: 'Wyczyść całą bazę danych' }).click();
  await page.getByRole('button', { name: 'Tak, wyczyść wszystko' }).click();
  await page.getByTestId('clear-data-error').getByText('Plik jest zablokowany').waitFor();
  await page.goto(`${server.url}/settings/konta`);
  await waitForApp(page);
  await page.getByTestId('account-row').filter({ hasText: 'Zostaje' }).waitFor();
});

test('switching the exchange-rate route from its failure hint leaves the keyboard on the route now chosen', async () => {
  // A held EUR fund needs NBP's rate; every request beyond the local server is refused, so it fails.
  const page = await open('/portfolio');
  const nbpRefused = page.waitForEvent('requestfailed', (request) => new URL(request.url()).hostname === 'api.nbp.pl');
  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => {
      const account = db.insert(a.schema.accounts, { name: 'Konto EUR', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
      const asset = db.insert(a.schema.assets, { ticker: 'EURFUND', name: 'EURFUND', type: 'ETF', metadata: { currency: 'EUR' } });
      db.insert(a.schema.transactions, {
        assetId: asset.id,
        accountId: account.id,
        type: 'BUY',
        date: Date.UTC(2026, 0, 5),
        quantity: 1,
        price: 10,
        currency: 'EUR',
        fxRate: 4.3,
      });
    });
  });
  await nbpRefused;
  await page.getByRole('link', { name: 'Ustawienia' }).first().click();
  await page.getByRole('link', { name: /Źródła cen/ }).click();
  const section = page.getByTestId('fx-source-section');
  const switchRoute = section.getByRole('button', { name: 'Przełącz na: Przez serwer Vexilora' });
  await switchRoute.waitFor({ timeout: 15000 });
  await switchRoute.focus();
  await page.keyboard.press('Enter');
  await switchRoute.waitFor({ state: 'detached' });
  const proxy = section.getByRole('radio', { name: /Przez serwer Vexilora/ });
  assert.equal(await proxy.isChecked(), true);
  await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
  assert.equal(await proxy.evaluate((radio) => radio === document.activeElement), true, 'the focus is on the chosen route');
  await section.getByRole('radio', { name: /Bezpośrednio z NBP/ }).check();
});

test('opened at the exchange-rate anchor, the page keeps that card in view as the price sources above it arrive', async () => {
  // Held instruments without a source make the card above a long list, read after the page opens.
  const seed = await open('/settings');
  await seed.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => {
      const account = db.insert(a.schema.accounts, { name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
      for (let i = 0; i < 30; i++) {
        const asset = db.insert(a.schema.assets, { ticker: `BEZ${i}`, name: `Bez źródła ${i}`, type: 'STOCK' });
        const bought = { assetId: asset.id, accountId: account.id, type: 'BUY', date: Date.UTC(2026, 0, 5) };
        db.insert(a.schema.transactions, { ...bought, quantity: 1, price: 10, currency: 'PLN' });
      }
    });
    await a.flushSave();
  });
  await seed.close();
  const page = await open('/settings/ceny#kursy-nbp', { viewport: { width: 1280, height: 700 } });
  await page.getByText('BEZ29 — Bez źródła 29', { exact: false }).waitFor();
  const inView = () => {
    const box = document.getElementById('kursy-nbp')?.getBoundingClientRect();
    return Boolean(box) && box.top >= 0 && box.top < innerHeight;
  };
  await page.waitForFunction(inView, null, { timeout: 2000 }).catch(() => {});
  assert.equal(await page.evaluate(inView), true, 'the exchange-rate card is in view');
  await page.close();
});

test('the link from the price status page to the exchange-rate route leaves the keyboard at that route, not at the top of the page', async () => {
  const page = await open('/settings/ceny/stan');
  await page.getByRole('link', { name: 'Zmień źródło kursów' }).focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.id === 'kursy-nbp', null, { timeout: 5000 });
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'fx-source');
  await page.close();
});

test('clearing all data restarts on the first-start state', async () => {
  const page = await open('/settings/konta');
  await page.getByRole('button', { name: 'Dodaj konto' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Nazwa *').fill('Do usunięcia');
  await dialog.getByLabel('Instytucja *').fill('Bank');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await page.getByTestId('account-row').filter({ hasText: 'Do usunięcia' }).waitFor();
  await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());

  await page.goto(`${server.url}/settings/konserwacja`);
  await waitForApp(page);
  await page.getByRole('button', { name: 'Wyczyść całą bazę danych' }).click();
  const confirm = page.getByRole('alertdialog');
  await confirm.getByText('Tej operacji nie można cofnąć.').waitFor();
  assert.equal(await confirm.getByText('wyłączy też ochronę hasłem', { exact: false }).count(), 0);
  await page.screenshot({ path: `${SHOTS}settings-clear-confirm.png` });
  await Promise.all([page.waitForEvent('load'), confirm.getByRole('button', { name: 'Tak, wyczyść wszystko' }).click()]);
  await waitForApp(page);
  await page.goto(`${server.url}/settings/konta`);
  await waitForApp(page);
  await page.getByTestId('account-row').first().waitFor();
  assert.deepEqual(await rowNames(page, 'account-row'), ['Ogólne']);
});
