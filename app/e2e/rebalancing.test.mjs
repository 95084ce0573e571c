import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startFakeNbp } from '../tests/fakes/nbp-server.mjs';
import { buildImage, waitForApp, writeStoredImage, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started), { keepPages: true });

/**
 * A database with a taxable account and an IKE holding three stocks and an ETF outside the strategy,
 * priced today, and one stock not held.
 */
function makeImage() {
  return buildImage((call, now) => {
    const insert = (table, values) => call('rows.insert', { table, now, values });
    insert('accounts', { id: 'reg', name: 'Maklerskie', institution: 'Dom', type: 'REGULAR', currency: 'PLN' });
    insert('accounts', { id: 'ike', name: 'IKE emerytalne', institution: 'Dom', type: 'IKE', currency: 'PLN' });
    for (const t of ['AAA', 'BBB', 'CCC', 'EEE']) insert('assets', { id: t, ticker: t, name: `Spółka ${t}`, type: 'STOCK' });
    insert('assets', { id: 'DDD', ticker: 'DDD', name: 'Fundusz DDD', type: 'ETF' });
    const bought = Date.UTC(2025, 0, 2, 11);
    const buy = (id, accountId, assetId, quantity) =>
      insert('transactions', {
        id,
        assetId,
        accountId,
        type: 'BUY',
        date: bought,
        quantity,
        price: 100,
        fee: 0,
        currency: 'PLN',
        fxRate: 1,
      });
    buy('t1', 'reg', 'AAA', 20);
    buy('t2', 'reg', 'BBB', 10);
    buy('t3', 'ike', 'CCC', 10);
    buy('t4', 'reg', 'DDD', 10);
    for (const [ticker, price] of [['AAA', 150], ['BBB', 100], ['CCC', 100], ['DDD', 200], ['EEE', 50]])
      insert('marketCache', { ticker, price, currency: 'PLN', timestamp: now, source: 'test' });
  });
}

test('targets, availability, a plan with its tax estimate, and the stale mark after a change', async () => {
  const image = await makeImage();
  const page = await openRebalancing(image);
  await page.getByTestId('screen-rebalancing').waitFor();

  // The IKE's yearly limit is shown as on the dashboard; none is stored yet.
  const limits = page.getByTestId('retirement-limits-card');
  await limits.getByTestId('limit-state-ike').waitFor();
  assert.match(await limits.getByTestId('limit-state-ike').textContent(), /^Brak limitu na \d{4} — ustaw w Ustawieniach$/);

  // Held instruments come first in the picker, largest first, then the rest by ticker.
  const targets = page.getByTestId('rebalancing-targets');
  await targets.getByText('Dodaj pierwszy instrument, aby ustalić docelowy udział w portfelu.').waitFor();
  const picker = targets.getByLabel('Instrument do strategii');
  const add = targets.getByRole('button', { name: 'Dodaj', exact: true });
  await picker.click();
  await page.waitForFunction(
    () => document.querySelectorAll('[role="option"]')[1]?.textContent?.startsWith('DDD — Fundusz DDD'),
  );
  const options = (await targets.getByRole('option').allTextContents()).map((o) => o.split(' — ')[0]);
  assert.deepEqual(options.slice(0, 5), ['AAA', 'DDD', 'BBB', 'CCC', 'COI']);
  assert.ok(options.indexOf('EEE') > options.indexOf('DDD'));
  assert.equal(await add.isDisabled(), true);
  for (const ticker of ['AAA', 'BBB', 'CCC']) {
    await picker.fill(ticker);
    await add.click();
    await targets.getByLabel(`Cel dla ${ticker} (%)`).waitFor();
    assert.equal(await picker.inputValue(), '');
  }
  const setTarget = async (ticker, pct) => {
    const field = targets.getByLabel(`Cel dla ${ticker} (%)`);
    await field.fill(pct);
    await field.press('Enter');
  };
  await setTarget('AAA', '40');
  await setTarget('BBB', '40');
  await setTarget('CCC', '20');
  await targets.getByTestId('target-sum').getByText('Suma 100%', { exact: true }).waitFor();
  assert.equal(await targets.getByTestId('target-sum').textContent(), 'Razem: 100%Suma 100%');

  // Weights of the whole valued portfolio (7000 zł): the ETF without a target is listed outside.
  const rowOf = (ticker) => targets.getByTestId('target-row').filter({ hasText: `Spółka ${ticker}` });
  await rowOf('AAA').getByText('teraz 42,86%').waitFor();
  assert.match(await rowOf('CCC').textContent(), /teraz 14,29%/);
  const outside = targets.getByTestId('outside-holdings');
  assert.equal(await outside.textContent(), 'Poza strategiąteraz 28,57%DDD 28,57%');

  // A target above 100 is refused with its message and nothing is stored.
  await setTarget('CCC', '120');
  await targets.getByText('Cel nie może przekraczać 100%').waitFor();
  await setTarget('CCC', '20');
  await targets.getByText('Cel nie może przekraczać 100%').waitFor({ state: 'detached' });

  const matrix = page.getByTestId('rebalancing-availability');
  await matrix.getByText('Brak konta, na którym można kupić: AAA, BBB, CCC').waitFor();
  await matrix.getByLabel('AAA — Maklerskie').check();
  await matrix.getByLabel('BBB — Maklerskie').check();
  await matrix.getByLabel('CCC — IKE emerytalne').check();
  await matrix.getByText('Brak konta, na którym można kupić: ').waitFor({ state: 'detached' });
  // Copying asks first; the IKE then takes the taxable account's ticks in place of its own.
  await matrix.getByLabel('Skopiuj dostępność na IKE emerytalne').selectOption({ label: 'Maklerskie' });
  const confirm = page.getByRole('alertdialog');
  assert.equal(
    await confirm.getByText(/^Zaznaczenia/).textContent(),
    'Zaznaczenia instrumentów strategii na koncie „IKE emerytalne" zostaną zastąpione zaznaczeniami z konta „Maklerskie".',
  );
  await confirm.getByRole('button', { name: 'Skopiuj' }).click();
  await matrix.getByLabel('AAA — IKE emerytalne').and(page.locator(':checked')).waitFor();
  assert.equal(await matrix.getByLabel('CCC — IKE emerytalne').isChecked(), false);
  await matrix.getByLabel('AAA — IKE emerytalne').uncheck();
  await matrix.getByLabel('BBB — IKE emerytalne').uncheck();
  await matrix.getByLabel('CCC — IKE emerytalne').check();

  const session = page.getByTestId('rebalancing-session');
  await session.getByText('IKE emerytalne: brak limitu wpłat na ten rok — konto nie dostanie dopłaty').waitFor();
  const calculate = session.getByRole('button', { name: 'Oblicz' });
  await assert.doesNotReject(() => calculate.waitFor());
  await page.waitForFunction(() => {
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Oblicz');
    return b && !b.disabled;
  });
  await calculate.click();

  const rows = page.getByTestId('trade-row');
  await rows.first().waitFor();
  const lines = await rows.allTextContents();
  assert.equal(lines.length, 2, lines.join('\n'));
  assert.match(lines[0], /^1\.SPRZEDAJ6 × AAA900,00\s?zł/);
  assert.match(lines[0], /Belka 57,00\s?zł \(szacunek, niewiążący\)/);
  assert.match(lines[1], /^2\.KUP9 × BBB900,00\s?zł/);
  const summary = await page.getByTestId('rebalancing-summary').textContent();
  assert.match(summary, /Belka łącznie57,00\s?zł/);
  assert.match(summary, /Sprzedaże opodatkowane1/);
  assert.equal(await page.getByTestId('rebalancing-stale').count(), 0);
  await session.getByText('DDD — Maklerskie', { exact: true }).waitFor();
  await page.screenshot({ path: `${SHOTS}rebalancing-desktop.png`, fullPage: true });

  // A changed target changes the data under the plan: it is kept, marked stale.
  await setTarget('AAA', '45');
  await setTarget('BBB', '35');
  await page.getByTestId('rebalancing-stale').waitFor();
  assert.equal(
    await page.getByTestId('rebalancing-stale').textContent(),
    'Dane zmieniły się od obliczenia — przelicz',
  );
  assert.equal(await rows.count(), 2);

  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: `${SHOTS}rebalancing-phone.png`, fullPage: true });

  // A top-up the engine does not read as an amount marks its field, not only the line under the form.
  const topUp = session.getByLabel('Dopłata (PLN)');
  await topUp.fill('1000,');
  await session.getByTestId('rebalancing-blockers').getByText('Nieprawidłowa kwota dopłaty').waitFor();
  assert.equal(await topUp.getAttribute('aria-invalid'), 'true');
  assert.equal(await page.locator(`#${await topUp.getAttribute('aria-describedby')}`).textContent(), 'Nieprawidłowa kwota dopłaty');
  await topUp.fill('1000');
  await session.getByTestId('rebalancing-blockers').waitFor({ state: 'detached' });
  assert.equal(await topUp.getAttribute('aria-invalid'), null);
  await page.close();
});

/** A taxable account holding AAA (priced today), and FFF as a target without any price. */
/** A new page on the rebalancing screen, over a stored image. */
async function openRebalancing(image) {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/pomoc`);
  await writeStoredImage(page, image);
  await page.goto(`${server.url}/rebalancing`);
  await waitForApp(page);
  return page;
}

/** Stocks named after their tickers, each a target of the strategy with no percentage yet. */
function targetsImage(tickers) {
  return buildImage((call, now) => {
    for (const ticker of tickers) {
      call('rows.insert', { table: 'assets', now, values: { id: ticker, ticker, name: `Spółka ${ticker}`, type: 'STOCK' } });
      call('rebalancing.addTarget', { ticker, now });
    }
  });
}

function makeOverrideImage() {
  return buildImage((call, now) => {
    const insert = (table, values) => call('rows.insert', { table, now, values });
    insert('accounts', { id: 'reg', name: 'Maklerskie', institution: 'Dom', type: 'REGULAR', currency: 'PLN' });
    for (const t of ['AAA', 'FFF']) insert('assets', { id: t, ticker: t, name: `Spółka ${t}`, type: 'STOCK' });
    insert('transactions', {
      id: 't1',
      assetId: 'AAA',
      accountId: 'reg',
      type: 'BUY',
      date: Date.UTC(2025, 0, 2, 11),
      quantity: 10,
      price: 100,
      fee: 0,
      currency: 'PLN',
      fxRate: 1,
    });
    insert('marketCache', { ticker: 'AAA', price: 150, currency: 'PLN', timestamp: now, source: 'test' });
    for (const [ticker, pct] of [['AAA', '50'], ['FFF', '50']]) {
      call('rebalancing.addTarget', { ticker, now });
      call('rebalancing.setTargetPct', { ticker, pct, now });
      call('rebalancing.setAvailability', { accountId: 'reg', ticker, on: true });
    }
  });
}

test('an override that is no price says so at its field, and the plan waits for a price', async () => {
  const page = await openRebalancing(await makeOverrideImage());
  const session = page.getByTestId('rebalancing-session');
  await session.getByText('Brak ceny FFF — podaj ją w nadpisaniach').waitFor();
  const field = session.getByLabel('Cena FFF (PLN/szt.)', { exact: true });
  const description = () =>
    field.evaluate((e) => (e.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean).map((id) => document.getElementById(id)?.textContent).join(' '));
  for (const [typed, message] of [
    ['0', 'Wartość musi być większa od zera'],
    ['0,00', 'Wartość musi być większa od zera'],
    ['1,1234567', 'Maksymalnie 6 miejsc po przecinku'],
  ]) {
    await field.fill(typed);
    await session.getByText('Nieprawidłowa cena FFF').waitFor();
    assert.equal(await field.getAttribute('aria-invalid'), 'true', typed);
    assert.equal(await description(), message, typed);
    assert.equal(await session.getByRole('button', { name: 'Oblicz' }).isDisabled(), true, typed);
  }
  await field.fill('1 234,5');
  await session.getByText('Nieprawidłowa cena FFF').waitFor({ state: 'detached' });
  assert.equal(await field.getAttribute('aria-invalid'), null);
  assert.equal(await description(), '');
  await page.close();
});

test('a control of the overrides that leaves the page with the focus hands it on, never to the body', async () => {
  const page = await openRebalancing(await makeOverrideImage());
  const session = page.getByTestId('rebalancing-session');
  await session.getByText('Brak ceny FFF — podaj ją w nadpisaniach').waitFor();
  const picker = session.getByLabel('Nadpisz inną pozycję…');
  const field = (label) => session.getByLabel(label, { exact: true });
  const focused = () =>
    page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.labels?.[0]?.textContent ?? document.activeElement?.tagName);
  const removeWithEnter = async (name) => {
    await session.getByRole('button', { name }).focus();
    await page.keyboard.press('Enter');
    await session.getByRole('button', { name }).waitFor({ state: 'detached' });
  };
  const cases = [
    [
      'the row of a missing price stays without its remove button: its field',
      async () => {
        await field('Cena FFF (PLN/szt.)').fill('120');
        await removeWithEnter('Usuń nadpisanie ceny FFF');
        await session.getByText('Brak ceny FFF — podaj ją w nadpisaniach').waitFor();
      },
      'Cena FFF (PLN/szt.)',
    ],
    [
      'the row of a priced holding goes with its override: the picker, which offers it again',
      async () => {
        await picker.selectOption({ label: 'Cena AAA' });
        await field('Cena AAA (PLN/szt.)').fill('160');
        await removeWithEnter('Usuń nadpisanie ceny AAA');
        await field('Cena AAA (PLN/szt.)').waitFor({ state: 'detached' });
      },
      'Nadpisz inną pozycję…',
    ],
    [
      'the picker goes once nothing is left to add: the field it added last',
      async () => {
        await picker.focus();
        await picker.selectOption({ label: 'Cena AAA' });
        await picker.selectOption({ label: 'Średnia cena AAA — Maklerskie' });
        await picker.waitFor({ state: 'detached' });
      },
      'Średnia cena zakupu AAA — Maklerskie (PLN/szt.)',
    ],
  ];
  for (const [name, act, expected] of cases) {
    await act();
    await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
    assert.equal(await focused(), expected, name);
  }
  await page.screenshot({ path: `${SHOTS}rebalancing-overrides.png`, fullPage: true });
  await page.close();
});

test('a move or a removal in the target editor keeps the focus in the list, never on the body', async () => {
  const page = await openRebalancing(await targetsImage(['AAA', 'BBB', 'CCC']));
  const targets = page.getByTestId('rebalancing-targets');
  const order = () => targets.getByTestId('target-row').evaluateAll((rows) => rows.map((r) => r.textContent.slice(0, 3)).join(','));
  const focused = () =>
    page.evaluate(
      () =>
        document.activeElement?.getAttribute('aria-label') ??
        document.activeElement?.labels?.[0]?.textContent ??
        document.activeElement?.tagName,
    );
  // Each press by keyboard; the list's order after it, and where the focus is.
  const cases = [
    ['Przesuń AAA w dół', 'BBB,AAA,CCC', 'Przesuń AAA w dół'],
    // AAA becomes last, so its "down" is disabled: the focus goes to its "up".
    ['Przesuń AAA w dół', 'BBB,CCC,AAA', 'Przesuń AAA w górę'],
    ['Przesuń CCC w górę', 'CCC,BBB,AAA', 'Przesuń CCC w dół'],
    // The removed row's place is taken by the next one, whose remove button gets the focus.
    ['Usuń BBB', 'CCC,AAA', 'Usuń AAA'],
    ['Usuń AAA', 'CCC', 'Usuń CCC'],
    ['Usuń CCC', '', 'Instrument do strategii'],
  ];
  for (const [button, expectedOrder, expectedFocus] of cases) {
    await targets.getByRole('button', { name: button }).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      ([expected]) =>
        [...document.querySelectorAll('[data-testid="target-row"]')].map((r) => r.textContent.slice(0, 3)).join(',') ===
        expected,
      [expectedOrder],
    );
    await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
    assert.equal(await order(), expectedOrder, button);
    assert.equal(await focused(), expectedFocus, button);
    if (expectedOrder === 'CCC,BBB,AAA') await page.screenshot({ path: `${SHOTS}rebalancing-editor-focus.png` });
  }
  await page.close();
});

test('a percentage typed in the target editor has its new sum told to a screen reader', async () => {
  const page = await openRebalancing(await targetsImage(['AAA', 'BBB']));
  const sum = page.getByTestId('target-sum');
  const liveAround = () => sum.evaluate((e) => e.closest('[role=status], [role=alert], [aria-live]:not([aria-live=off])') !== null);
  // A screen reader reads out changes of a region it knew before them.
  assert.equal(await liveAround(), true, 'the sum stands in a live region before the change');
  await page.getByLabel('Cel dla AAA (%)').fill('40');
  await page.keyboard.press('Enter');
  await sum.getByText('Brakuje 60\u00a0pp').waitFor();
  assert.equal(await liveAround(), true, 'the sum stands in a live region after the change');
  await page.close();
});

test('the copy of availability is chosen from the keyboard among several accounts, asked for on Enter', async () => {
  const image = await buildImage((call, now) => {
    const insert = (table, values) => call('rows.insert', { table, now, values });
    for (const [id, name] of [['oki', 'Obligacje OKI'], ['reg', 'Maklerskie'], ['ike', 'IKE emerytalne']]) {
      insert('accounts', { id, name, institution: 'Dom', type: id === 'oki' ? 'OKI' : id === 'reg' ? 'REGULAR' : 'IKE', currency: 'PLN' });
    }
    insert('assets', { id: 'AAA', ticker: 'AAA', name: 'Spółka AAA', type: 'STOCK' });
    call('rebalancing.addTarget', { ticker: 'AAA', now });
  });
  const page = await openRebalancing(image);
  const choice = page.getByLabel('Skopiuj dostępność na IKE emerytalne');
  const options = await choice.evaluate((select) => [...select.options].map((o) => o.text).slice(1));
  const question = page.getByRole('alertdialog');
  // The arrows step through the accounts on the closed select without asking at each one.
  await choice.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await question.count(), 0, 'asked before the choice was made');
  assert.equal(await choice.evaluate((select) => select.selectedOptions[0].text), options[1]);
  await page.keyboard.press('Enter');
  await question.getByText(`z konta „${options[1]}"`, { exact: false }).waitFor();
  await question.getByRole('button', { name: 'Anuluj' }).focus();
  await page.keyboard.press('Enter');
  await question.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
  assert.equal(await choice.evaluate((select) => select === document.activeElement), true, 'the focus is back on the choice');
  assert.equal(await choice.inputValue(), '', 'the choice is empty again');
  // A pick from the list asks at once.
  await choice.selectOption({ label: options[0] });
  await question.getByText(`z konta „${options[0]}"`, { exact: false }).waitFor();
  await page.keyboard.press('Escape');
  await question.waitFor({ state: 'detached' });
  await page.close();
});

test('an override is picked from the keyboard past the first one, added on Enter, with the picker ready for the next', async () => {
  const page = await openRebalancing(await makeOverrideImage());
  const session = page.getByTestId('rebalancing-session');
  const picker = session.getByLabel('Nadpisz inną pozycję…');
  assert.deepEqual(await picker.evaluate((select) => [...select.options].map((o) => o.text).slice(1)), ['Cena AAA', 'Średnia cena AAA — Maklerskie']);
  await picker.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await session.getByLabel('Cena AAA (PLN/szt.)', { exact: true }).count(), 0, 'the first option was added on the way past it');
  await page.keyboard.press('Enter');
  const added = session.getByLabel('Średnia cena zakupu AAA — Maklerskie (PLN/szt.)', { exact: true });
  await added.waitFor();
  assert.equal(await session.getByLabel('Cena AAA (PLN/szt.)', { exact: true }).count(), 0);
  // The picker keeps the focus and its prompt, for the next one.
  assert.equal(await picker.evaluate((select) => select === document.activeElement), true, 'the focus left the picker');
  assert.equal(await picker.inputValue(), '');
  await page.close();
});

test('a foreign purchase is taxed at the NBP rates of the days before its purchase and the sale, whatever way its code is stored', async () => {
  // 20 bought on Monday 2 March 2026 at 100 USD + 2 USD fee (stored rate 4.2); 12 sold at 150 USD.
  // The rate before the purchase is Friday's 4.0; the one before today is 3.5:
  // 12 x 150 x 3.5 - 12 x 100.1 x 4.0 = 1495.2 of gain, 284.088 of tax.
  const nbp = await startFakeNbp();
  try {
    const usd = new Map([['2026-02-27', 4]]);
    for (let i = 1; i <= 10; i++) usd.set(new Date(Date.now() - i * 86_400_000).toISOString().slice(0, 10), 3.5);
    nbp.rates.set('USD', usd);
    for (const code of ['USD', 'usd']) {
      const image = await buildImage((call, now) => {
        const insert = (table, values) => call('rows.insert', { table, now, values });
        insert('accounts', { id: 'reg', name: 'Maklerskie', institution: 'Dom', type: 'REGULAR', currency: 'PLN' });
        for (const t of ['USA', 'BBB']) insert('assets', { id: t, ticker: t, name: `Spółka ${t}`, type: 'STOCK' });
        const date = Date.UTC(2026, 2, 2, 10);
        insert('transactions', { id: 't1', assetId: 'USA', accountId: 'reg', type: 'BUY', date, quantity: 20, price: 100, fee: 2, currency: code, fxRate: 4.2 });
        for (const [ticker, price, currency] of [['USA', 150, 'USD'], ['BBB', 100, 'PLN'], ['USDPLN=X', 3.6, 'PLN']])
          insert('marketCache', { ticker, price, currency, timestamp: now, source: 'test' });
        for (const [ticker, pct] of [['USA', '40'], ['BBB', '60']]) {
          call('rebalancing.addTarget', { ticker, now });
          call('rebalancing.setTargetPct', { ticker, pct, now });
          call('rebalancing.setAvailability', { accountId: 'reg', ticker, on: true });
        }
      });
      const page = await browser.context.newPage();
      await page.route(/^https:\/\/api\.nbp\.pl\//, async (route) => {
        const url = new URL(route.request().url());
        const answer = await fetch(`${nbp.origin}${url.pathname}${url.search}`);
        await route.fulfill({ status: answer.status, body: await answer.text(), headers: { 'content-type': 'application/json' } });
      });
      await page.goto(`${server.url}/pomoc`);
      await writeStoredImage(page, image);
      await page.goto(`${server.url}/rebalancing`);
      await waitForApp(page);
      await page.waitForFunction(() => {
        const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Oblicz');
        return b && !b.disabled;
      });
      await page.getByTestId('rebalancing-session').getByRole('button', { name: 'Oblicz' }).click();
      const rows = page.getByTestId('trade-row');
      await rows.first().waitFor();
      const sale = await rows.first().textContent();
      assert.match(sale, /^1\.SPRZEDAJ12 × USA6480,00\s?zł/, code);
      assert.match(sale, /Belka 284,09\s?zł \(szacunek, niewiążący\)$/, code);
      await page.close();
    }
  } finally {
    await nbp.close();
  }
});
