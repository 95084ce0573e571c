// Keyboard and screen-reader checks over every screen: the focus after each dialog, and axe-core's
// serious and critical faults on every route and main dialog, in the light and the dark theme.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { test } from 'node:test';
import { startBrowser, waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const AXE = resolve(import.meta.dirname, '../node_modules/axe-core/axe.min.js');
const DESKTOP = { width: 1366, height: 800 };
const PHONE = { width: 390, height: 844 };
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

const DAY_MS = 86_400_000;

/**
 * A small portfolio, so the screens show rows rather than their empty states: two accounts (one
 * that can be deleted), a sub-portfolio, a PLN stock with a price and two dividends, a USD stock
 * without a price, a cash deposit, a rebalancing target and a few lines of the request log.
 */
async function seed(page) {
  await page.evaluate(async (dayMs) => {
    const a = globalThis.__vexilorAutomation;
    const s = a.schema;
    if (a.getRelataDb().first(s.accounts, { id: 'acc-pln' })) return;
    const now = Date.now();
    await a.relataMutate((db) => {
      db.insert(s.subPortfolios, { id: 'sp-emerytura', name: 'Emerytura' });
      db.insert(s.accounts, { id: 'acc-pln', name: 'Konto PLN', institution: 'Bank', type: 'REGULAR' });
      db.insert(s.accounts, { id: 'acc-ike', name: 'IKE', institution: 'Broker', type: 'IKE' });
      db.insert(s.assets, { id: 'as-pkn', ticker: 'PKN', name: 'Orlen', type: 'STOCK', subPortfolioId: 'sp-emerytura', metadata: { currency: 'PLN' } });
      db.insert(s.assets, { id: 'as-ko', ticker: 'KO', name: 'Coca-Cola', type: 'STOCK', metadata: { currency: 'USD' } });
      const tx = (id, assetId, accountId, type, daysAgo, quantity, price, currency = 'PLN', fxRate = 1) =>
        db.insert(s.transactions, { id, assetId, accountId, type, date: now - daysAgo * dayMs, quantity, price, currency, fee: 0, fxRate });
      tx('t-buy-pkn', 'as-pkn', 'acc-pln', 'BUY', 300, 100, 60);
      tx('t-div-pkn-1', 'as-pkn', 'acc-pln', 'DIVIDEND', 200, 100, 4.15);
      tx('t-div-pkn-2', 'as-pkn', 'acc-pln', 'DIVIDEND', 30, 100, 4.15);
      tx('t-buy-ko', 'as-ko', 'acc-ike', 'BUY', 250, 10, 60, 'USD', 3.9);
      const today = new Date(now).toISOString().slice(0, 10);
      db.insert(s.marketCache, { ticker: 'PKN', price: 65, currency: 'PLN', timestamp: now, asOfDate: today, source: 'manual' });
      for (let i = 0; i < 3; i++) {
        db.insert(s.networkLogs, {
          timestamp: now - i * 60_000,
          url: `https://api.nbp.pl/api/exchangerates/rates/a/usd/${today}/?format=json&some=long&query=to&make=the&table=wide`,
          method: 'GET',
          purpose: 'fx',
          statusCode: i === 0 ? null : 200,
          responseTime: 120,
          error: i === 0 ? 'Failed to fetch' : null,
          hasSecret: 0,
        });
      }
    });
    await a.flushSave();
  }, DAY_MS);
}

/** Waits until the page stops moving: finished transitions and animations (a pulsing placeholder runs forever). */
async function settle(page) {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  );
}

/** axe-core's serious and critical faults on the page as it stands, each named by where it was seen. */
async function axeFaults(page, where) {
  await settle(page);
  if (!(await page.evaluate(() => 'axe' in globalThis))) await page.addScriptTag({ path: AXE });
  const violations = await page.evaluate(async () => {
    const result = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`) }));
  });
  return violations.map((v) => `${where} — ${v.impact} ${v.id}\n    ${v.nodes.slice(0, 4).join('\n    ')}`);
}

async function openPage(path, { viewport = DESKTOP, colorScheme = 'light' } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  await page.emulateMedia({ colorScheme });
  await page.goto(`${server.url}${path}`);
  await waitForApp(page);
  await seed(page);
  return page;
}

/** Moves inside the running application without loading the page again. */
async function go(page, path) {
  await page.evaluate((to) => {
    history.pushState(null, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

const button = (name) => (page) => page.getByRole('button', { name, exact: true });

/**
 * The main dialogs: where each is opened, the control that opens it, and the button that cancels it
 * ("Zamknij" is the close button in the corner, for dialogs without a cancel button of their own).
 */
const DIALOGS = [
  ['backup export', '/settings/dane', (page) => page.getByTestId('export-json'), 'Zamknij'],
  ['enable protection wizard', '/settings/dane', (page) => page.getByTestId('enable-protection-btn'), 'Zamknij'],
  ['clear database', '/settings/konserwacja', button('Wyczyść całą bazę danych'), 'Anuluj'],
  ['add account', '/settings/konta', button('Dodaj konto'), 'Anuluj'],
  ['add sub-portfolio', '/settings/konta', button('Dodaj sub-portfel'), 'Anuluj'],
  ['delete account', '/settings/konta', button('Usuń konto Konto PLN'), 'Anuluj'],
  ['add price source', '/settings/ceny', button('Dodaj źródło'), 'Anuluj'],
  ['price history import', '/settings/ceny', button('Importuj historię z CSV'), 'Zamknij'],
  ['clear request log', '/settings/network-log', button('Wyczyść log'), 'Anuluj'],
  ['asset dialog', '/portfolio', button('Edytuj parametry PKN'), 'Zamknij'],
];

const openDialog = (page) => page.locator('[role=dialog][data-state=open], [role=alertdialog][data-state=open]');
/** Waits until no dialog is left on the page, its closing animation included. */
const dialogGone = (page) => page.locator('[role=dialog], [role=alertdialog]').first().waitFor({ state: 'detached' });

/** Opens a dialog from the keyboard: the opener takes the focus and Enter presses it. */
async function openWithEnter(page, path, opener) {
  await go(page, path);
  const control = opener(page);
  await control.waitFor();
  await control.focus();
  await page.keyboard.press('Enter');
  await openDialog(page).first().waitFor();
  return control;
}

const hasFocus = (locator) => locator.evaluate((element) => element === document.activeElement);

test('closing any dialog, by Escape or by its cancel button, gives the focus back to the control that opened it', async () => {
  const page = await openPage('/');
  for (const [name, path, opener, cancel] of DIALOGS) {
    for (const how of ['Escape', cancel]) {
      const control = await openWithEnter(page, path, opener);
      if (how === 'Escape') {
        await page.keyboard.press('Escape');
      } else {
        const dialog = openDialog(page).first();
        await dialog.getByRole('button', { name: cancel, exact: true }).last().focus();
        await page.keyboard.press('Enter');
      }
      await dialogGone(page);
      // The focus comes back just after the dialog leaves the page (the primitive does it in a task of its own).
      await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
      assert.equal(await hasFocus(control), true, `${name} (${how}): the focus is on ${await page.evaluate(() => `${document.activeElement?.tagName} ${document.activeElement?.textContent?.slice(0, 60)} ${document.activeElement?.getAttribute("data-testid")}`)}`);
      // The next Tab goes on from the opener, not from the top of the page.
      await page.keyboard.press('Tab');
      assert.equal(
        await page.evaluate(() => document.activeElement?.closest('header') !== null),
        false,
        `${name} (${how}): Tab went back to the header`,
      );
    }
  }
});

test('at 400% zoom every main dialog stays inside the window and scrolls within itself', async () => {
  // A 1280 × 1024 window zoomed to 400%: 320 × 256 CSS pixels. A dialog is fixed in the window's
  // middle, so whatever of it stood outside the window could be neither scrolled to nor pressed.
  const ZOOMED = { width: 320, height: 256 };
  const page = await openPage('/', { viewport: ZOOMED });
  const cut = [];
  for (const [name, path, opener, cancel] of DIALOGS) {
    await openWithEnter(page, path, opener);
    const dialog = openDialog(page).first();
    await settle(page);
    const box = await dialog.boundingBox();
    if (box.y < 0 || box.y + box.height > ZOOMED.height) cut.push(`${name}: ${Math.round(box.y)} to ${Math.round(box.y + box.height)}`);
    // A margin of 1rem on either side, confirmations included.
    if (box.x < 16 || box.x + box.width > ZOOMED.width - 16) cut.push(`${name}: from x ${Math.round(box.x)}, ${Math.round(box.width)} wide`);
    // It scrolls up and down only: what stands past its right edge would need a second way of scrolling.
    if (await dialog.evaluate((panel) => panel.scrollWidth > panel.clientWidth)) cut.push(`${name}: scrolls sideways`);
    // Its cancel button is reached by scrolling the dialog, and is pressed there.
    const pressed = await dialog
      .getByRole('button', { name: cancel, exact: true })
      .last()
      .click({ timeout: 2000 })
      .then(() => true, () => false);
    if (!pressed) {
      cut.push(`${name}: "${cancel}" out of reach`);
      await page.keyboard.press('Escape');
    }
    await dialogGone(page);
  }
  assert.deepEqual(cut, []);
});

/** Presses Tab up to `stops` times, noting each focused element that shows no ring or outline. */
async function unmarkedStops(page, where, stops) {
  const unmarked = [];
  for (let stop = 0; stop < stops; stop++) {
    await page.keyboard.press('Tab');
    const seen = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return null;
      const style = getComputedStyle(element);
      const marked = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
      return { marked, what: `${element.tagName.toLowerCase()} ${element.getAttribute('role') ?? ''} "${element.textContent.trim().slice(0, 30)}"` };
    });
    if (!seen) break;
    if (!seen.marked) unmarked.push(`${where}: ${seen.what}`);
  }
  return unmarked;
}

test('every stop of the keyboard’s way through a screen shows where the focus is', async () => {
  // The demo's screens hold the most controls: its invented portfolio fills every list and card.
  const page = await browser.context.newPage();
  const unmarked = [];
  for (const path of ['/demo', '/demo/portfolio', '/demo/rebalancing', '/demo/dividends', '/demo/settings/wyglad']) {
    await page.goto(`${server.url}${path}`);
    await waitForApp(page);
    await page.getByTestId('demo-bar').waitFor();
    await page.locator('[role=progressbar]').first().waitFor({ state: 'detached', timeout: 5000 }).catch(() => {});
    unmarked.push(...(await unmarkedStops(page, path, 200)));
  }
  // A dialog whose tab was chosen with the pointer, then left to the keyboard: the dialog's way round
  // passes the list of tabs too.
  await page.getByRole('link', { name: 'Portfel', exact: true }).click();
  await page.getByRole('button', { name: 'Edytuj parametry DEMOSWIAT' }).click();
  await page.getByRole('tab', { name: 'Historia' }).click();
  unmarked.push(...(await unmarkedStops(page, 'asset dialog', 60)));
  assert.deepEqual(unmarked, []);
  await page.close();
});

/**
 * Colour arithmetic in the page, as the browser paints: installed by `withPaint` before a check reads
 * `globalThis.__paint` (a navigation drops it). `rgba` is the browser's own reading of any colour (oklch,
 * colour mixes) into sRGB bytes; `painted(element, from)` is the colour of the backgrounds from `from`
 * (the element, or its parent) up to the first solid one, laid over white; `contrast` the WCAG ratio.
 */
const PAINT = `globalThis.__paint ??= (() => {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const rgba = (colour) => {
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = colour;
    context.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, base) => base.map((v, i) => v * (1 - top[3]) + top[i] * top[3]);
  const painted = (from) => {
    const layers = [];
    for (let e = from; e; e = e.parentElement) {
      const colour = rgba(getComputedStyle(e).backgroundColor);
      if (colour[3] > 0) layers.unshift(colour);
      if (colour[3] === 1) break;
    }
    return layers.reduce((base, layer) => over(layer, base), [255, 255, 255]);
  };
  const luminance = (rgb) =>
    rgb.map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const contrast = (one, other) => {
    const [light, dark] = [luminance(one), luminance(other)].sort((a, b) => b - a);
    return (light + 0.05) / (dark + 0.05);
  };
  return { rgba, over, painted, contrast };
})();`;
const withPaint = (page) => page.evaluate(PAINT);

/**
 * For each element matching `selector`: the contrast of its colour `property` (an outline or border
 * colour), laid over the colours behind the element (its parents' backgrounds, as painted), against
 * them; null when the element draws no line of at least `minWidth` px there.
 */
const lineContrasts = async (page, selector, property, minWidth = 1) => {
  await withPaint(page);
  return page.evaluate(
    ({ selector, property, minWidth }) => {
      const { rgba, over, painted, contrast } = globalThis.__paint;
      return [...document.querySelectorAll(selector)]
        .filter((element) => element.getClientRects().length > 0)
        .map((element) => {
          const what = `${element.tagName.toLowerCase()} ${element.getAttribute('role') ?? ''} "${(element.textContent || element.getAttribute('aria-label') || element.id).trim().slice(0, 30)}"`;
          const style = getComputedStyle(element);
          const width = property === 'outlineColor' ? (style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth)) : parseFloat(style.borderTopWidth);
          if (width < minWidth) return { what, ratio: null };
          const behind = painted(element.parentElement);
          return { what, ratio: contrast(over(rgba(style[property]), behind), behind) };
        });
    },
    { selector, property, minWidth },
  );
};

test('the mark of the focus stands out at 3:1 from what surrounds it, in both themes, on lists’ options too', async () => {
  const weak = [];
  const note = async (where) => {
    // A button's colours move in a short transition: the mark is read once it has ended.
    await settle(page);
    const [seen] = await lineContrasts(page, ':focus', 'outlineColor', 2);
    if (seen && (seen.ratio === null || seen.ratio < 3)) weak.push(`${where}: ${seen.what} ${seen.ratio?.toFixed(2) ?? 'no outline'}`);
    return seen !== undefined && (await page.evaluate(() => document.activeElement !== document.body));
  };
  const page = await browser.context.newPage();
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    for (const path of ['/demo/portfolio', '/demo/rebalancing', '/demo/settings/konta']) {
      await page.goto(`${server.url}${path}`);
      await waitForApp(page);
      await page.locator('[role=progressbar]').first().waitFor({ state: 'detached', timeout: 5000 }).catch(() => {});
      for (let stop = 0; stop < 40; stop++) {
        await page.keyboard.press('Tab');
        if (!(await note(`${colorScheme} ${path}`))) break;
      }
    }
    // An option of the target picker's list, reached by Arrow Down from its field.
    await page.goto(`${server.url}/demo/rebalancing`);
    await waitForApp(page);
    await page.getByTestId('target-row').first().waitFor();
    await page.locator('input[role=combobox]').focus();
    await page.getByRole('listbox').waitFor();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'option');
    await note(`${colorScheme} picker option`);
  }
  assert.deepEqual(weak, []);
  await page.close();
});

/**
 * Forms refused on their submit: where each is opened, what is typed first, the field that should take
 * the focus and the message that names what is wrong with it.
 */
/** A button of the asset dialog of PKN, on its tab `tab` (in the purchase's row) when given, opened from the positions. */
const hubButton = (name, tab) => async (page) => {
  await button('Edytuj parametry PKN')(page).click();
  const hub = page.getByTestId('asset-hub');
  if (!tab) return hub.getByRole('button', { name, exact: true }).first();
  await hub.getByRole('tab', { name: tab }).click();
  return hub.getByRole('row').filter({ hasText: 'BUY' }).getByRole('button', { name, exact: true });
};

const REFUSED_FORMS = [
  ['account, nothing typed', '/settings/konta', button('Dodaj konto'), {}, 'Nazwa *', 'Podaj nazwę konta'],
  ['account without an institution', '/settings/konta', button('Dodaj konto'), { 'Nazwa *': 'Maklerskie' }, 'Instytucja *', 'Podaj nazwę instytucji'],
  [
    'account with a zero limit',
    '/settings/konta',
    button('Dodaj konto'),
    { 'Nazwa *': 'Maklerskie', 'Instytucja *': 'Dom', 'Typ *': 'IKE', '^Limit wpłat IKE na': '0' },
    '^Limit wpłat IKE na',
    'Limit musi być większy od zera',
  ],
  ['sub-portfolio, nothing typed', '/settings/konta', button('Dodaj sub-portfel'), {}, 'Nazwa *', 'Podaj nazwę sub-portfela'],
  [
    'sub-portfolio with a colour that is no HEX',
    '/settings/konta',
    button('Dodaj sub-portfel'),
    { 'Nazwa *': 'Wakacje', 'Kolor (HEX)': 'zielony' },
    'Kolor (HEX)',
    'Kolor w formacie HEX, np. #3b82f6',
  ],
  ['quick add of a zero quantity', '/portfolio', button('Dodaj aktywa'), { 'Ticker aktywa': 'PKN', 'Ilość': '0' }, 'Ilość', 'Ilość musi być większa od zera'],
  // The asset dialog's forms: the saved check names the field.
  ['asset purchase of a zero quantity', '/portfolio', hubButton('Kup'), { 'Ilość': '0', 'Cena (PLN)': '10' }, 'Ilość', 'Nieprawidłowa ilość'],
  ['asset history edit to a zero quantity', '/portfolio', hubButton('Edytuj', 'Historia'), { 'Ilość': '0' }, 'Ilość', 'Nieprawidłowa ilość'],
  // The cash form's message is shown, and announced, by the panel around it.
  ['deposit of zero', '/portfolio', button('Wpłać'), { 'Kwota (PLN)': '0' }, 'Kwota (PLN)', 'Kwota musi być większa od zera'],
];

test('a refused form gives the focus to its first wrong field, which its message describes, and says it once', async () => {
  const page = await openPage('/');
  const field = (form, label) => form.getByLabel(label.startsWith('^') ? new RegExp(label) : label, { exact: true });
  for (const [name, path, opener, typed, wrong, message] of REFUSED_FORMS) {
    await go(page, path);
    await (await opener(page)).click();
    const anyForm = page.locator(
      '[data-testid=quick-buy], [data-testid=hub-edit], [role=dialog][data-state=open] form, [data-testid=quick-add-form] form, [data-testid=cash-operation-form]',
    );
    await anyForm.first().waitFor();
    // An asset dialog's small form stands below its settings form: it is the one just opened.
    const small = page.locator('[data-testid=quick-buy], [data-testid=hub-edit]');
    const form = (await small.count()) > 0 ? small.first() : anyForm.first();
    for (const [label, text] of Object.entries(typed)) {
      const input = field(form, label);
      if ((await input.evaluate((e) => e.tagName)) === 'SELECT') await input.selectOption(text);
      else await input.fill(text);
    }
    // The ticker's list of matches, left open, would cover the form; Escape closes it (outside a dialog).
    if (typed['Ticker aktywa']) await page.keyboard.press('Escape');
    const submit = form.locator('button[type=submit]').last();
    await page.waitForFunction((e) => !e.disabled, await submit.elementHandle());
    await submit.focus();
    await page.keyboard.press('Enter');
    await page.getByText(message).first().waitFor();
    const target = field(form, wrong);
    const seen = await target.evaluate((e) => ({
      focused: e === document.activeElement,
      invalid: e.getAttribute('aria-invalid'),
      description: (e.getAttribute('aria-describedby') ?? '')
        .split(' ')
        .map((id) => document.getElementById(id)?.textContent ?? '')
        .join(' '),
    }));
    const focusedOn = await page.evaluate(() => `${document.activeElement?.tagName} ${document.activeElement?.id}`);
    assert.equal(seen.focused, true, `${name}: the focus is on ${focusedOn}`);
    assert.equal(seen.invalid, 'true', `${name}: the field is not marked invalid`);
    // The message is heard once: read out with the focused field, or else announced by one live region.
    const described = seen.description.includes(message) ? 1 : 0;
    const live = await page.locator('[role=alert], [role=status], [aria-live]').filter({ hasText: message }).count();
    assert.equal(described + live, 1, `${name}: described by "${seen.description}", in ${live} live regions`);
    if (await page.locator('[role=dialog]').count()) {
      await page.keyboard.press('Escape');
      await dialogGone(page);
    }
  }
});

const ENCRYPTED_FROM_NEWER_VERSION = JSON.stringify({ format: 'vexilor-encrypted-backup', v: 2 });
/** Twelve good and twelve refused lines: more than the preview shows of either, so both lists scroll. */
const CSV_OVER_PREVIEW = [
  'Data;Ticker;Nazwa;Kategoria;Typ;Ilość;Cena;Waluta;Kurs_NBP;Prowizja;Subportfel;Wartość_PLN',
  ...Array.from({ length: 12 }, (_, i) => `2024-01-${10 + i};ABC${i};Spółka ${i};Akcje;KUPNO;3,0000;123,45;PLN;1;0;;370,35`),
  ...Array.from({ length: 12 }, (_, i) => `2024-01-10;ZLY${i};Zły;Akcje;KUPNO;abc;1;PLN;1;0;;1`),
].join('\n');

test('a dialog opened by a chosen file has no serious fault and gives the focus back to "Wybierz plik"', async () => {
  const page = await openPage('/settings/dane');
  const plainBackup = await page.evaluate(
    () => globalThis.__vexilorAutomation.getRelataDb().call('backup.build', { includeSecrets: false, now: Date.now() }).text,
  );
  const cases = [
    ['CSV preview', 'a.csv', CSV_OVER_PREVIEW, 'Escape'],
    ['CSV preview', 'a.csv', CSV_OVER_PREVIEW, 'Zamknij'],
    ['password of an encrypted backup', 'kopia.json', ENCRYPTED_FROM_NEWER_VERSION, 'Escape'],
    ['password of an encrypted backup', 'kopia.json', ENCRYPTED_FROM_NEWER_VERSION, 'Anuluj'],
    ['restore confirmation', 'kopia.json', plainBackup, 'Escape'],
    ['restore confirmation', 'kopia.json', plainBackup, 'Anuluj'],
  ];
  const pick = page.getByTestId('import-pick');
  for (const [name, fileName, text, how] of cases) {
    // The file as the browser's chooser hands it in, while the button that opened the chooser has the focus.
    await pick.focus();
    await page.getByTestId('import-file-input').setInputFiles({ name: fileName, mimeType: '', buffer: Buffer.from(text) });
    const dialog = openDialog(page).first();
    await dialog.waitFor();
    // The pointer left on the last cancel button would hover the button that now stands there.
    await page.mouse.move(0, 0);
    assert.deepEqual(await axeFaults(page, `${name} (${how})`), []);
    if (how === 'Escape') await page.keyboard.press('Escape');
    else await dialog.getByRole('button', { name: how, exact: true }).last().click();
    await dialogGone(page);
    await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
    assert.equal(await hasFocus(pick), true, `${name} (${how}): the focus is on ${await page.evaluate(() => document.activeElement?.tagName)}`);
  }
});

/** Every route of the application, each with the element that shows its screen has rendered. */
async function appRoutes(page) {
  await go(page, '/settings');
  await page.getByTestId('screen-settings').waitFor();
  // The sections as the settings list links them, so a renamed slug is followed without a change here.
  const sections = await page
    .getByTestId('screen-settings')
    .locator('a[href^="/settings/"]')
    .evaluateAll((links) => links.map((a) => new URL(a.href).pathname));
  assert.ok(sections.length >= 6, `settings sections: ${sections}`);
  return [
    ['/', 'screen-dashboard'],
    ['/portfolio', 'screen-portfolio'],
    ['/portfolio?widok=struktura', 'portfolio-structure'],
    ['/portfolio/gotowka', 'screen-cash-ledger'],
    ['/dividends', 'screen-dividends'],
    ['/rebalancing', 'screen-rebalancing'],
    ['/settings', 'screen-settings'],
    ...sections.map((path) => [path, null]),
    ['/settings/network-log', 'screen-network-log'],
    ['/settings/ceny/stan', 'screen-price-status'],
    ['/debug', 'screen-debug'],
  ];
}

test('no serious or critical accessibility fault on any screen or main dialog, in the light and the dark theme', async () => {
  const faults = [];
  for (const colorScheme of ['light', 'dark']) {
    for (const viewport of [DESKTOP, PHONE]) {
      const page = await openPage('/', { viewport, colorScheme });
      const label = `${colorScheme} ${viewport.width}px`;
      for (const [path, screen] of await appRoutes(page)) {
        await go(page, path);
        if (screen) await page.getByTestId(screen).waitFor();
        else await page.locator(`[data-testid^="screen-settings-"]`).waitFor();
        await page.locator('[role=progressbar]').first().waitFor({ state: 'detached', timeout: 5000 }).catch(() => {});
        faults.push(...(await axeFaults(page, `${label} ${path}`)));
        if (path === '/settings/network-log' && viewport === PHONE) {
          await page.screenshot({ path: `${SHOTS}a11y-network-log-${colorScheme}-phone.png`, fullPage: true });
        }
      }
      if (viewport === DESKTOP) {
        // A destructive button keeps its contrast under the pointer too.
        await go(page, '/settings/konserwacja');
        await button('Wyczyść całą bazę danych')(page).hover();
        faults.push(...(await axeFaults(page, `${label} destructive button under the pointer`)));
        await page.mouse.move(0, 0);
        for (const [name, path, opener] of DIALOGS) {
          await openWithEnter(page, path, opener);
          faults.push(...(await axeFaults(page, `${label} dialog ${name}`)));
          await page.keyboard.press('Escape');
          await dialogGone(page);
        }
      }
      await page.close();
    }
  }
  assert.deepEqual(faults, [], `\n${faults.join('\n')}`);
});

test('the edge of every field stands out at 3:1 from what surrounds it, in both themes, in a dialog too', async () => {
  const FIELDS = 'input:not([type=checkbox], [type=radio], [type=file], [type=hidden]), textarea, select:not([data-variant=ghost])';
  const weak = [];
  for (const colorScheme of ['light', 'dark']) {
    const page = await openPage('/', { colorScheme });
    const note = async (where) => {
      await settle(page);
      for (const { what, ratio } of await lineContrasts(page, FIELDS, 'borderTopColor')) {
        if (ratio === null || ratio < 3) weak.push(`${colorScheme} ${where}: ${what} ${ratio?.toFixed(2) ?? 'no edge'}`);
      }
    };
    await go(page, '/rebalancing');
    await page.locator('input[role=combobox]').waitFor();
    await note('/rebalancing');
    await go(page, '/portfolio');
    await button('Dodaj aktywa')(page).click();
    await page.getByLabel('Ticker aktywa').waitFor();
    await note('quick add');
    await go(page, '/settings/konta');
    await button('Dodaj konto')(page).click();
    await openDialog(page).first().waitFor();
    await note('add account dialog');
    await page.close();
  }
  assert.deepEqual(weak, []);
});

test('a sale typed past the holding says why it cannot be added: told as it appears, and describing the quantity', async () => {
  const page = await openPage('/portfolio');
  await (await hubButton('Sprzedaj')(page)).click();
  const sale = page.getByTestId('quick-sell');
  const quantity = sale.getByLabel('Ilość', { exact: true });
  await quantity.waitFor();
  await sale.locator('#quick-account').selectOption({ label: 'Konto PLN (PLN)' });
  await sale.getByTestId('quick-available').waitFor();
  // A screen reader reads out what comes into a region it knew before, not always a region that comes with its text.
  const regions = () => sale.locator('[role=alert], [role=status], [aria-live]:not([aria-live=off])').count();
  const before = await regions();
  await quantity.fill('1000');
  const message = 'Ilość przekracza stan posiadania na tym koncie.';
  await sale.getByText(message).waitFor();
  assert.equal(await sale.getByRole('button', { name: 'Dodaj transakcję' }).isDisabled(), true);
  assert.equal(await sale.locator('[role=alert], [role=status], [aria-live]:not([aria-live=off])').filter({ hasText: message }).count(), 1, 'not in a live region');
  assert.equal(await regions(), before, 'its live region came with the message');
  const seen = await quantity.evaluate((e) => ({
    invalid: e.getAttribute('aria-invalid'),
    description: (e.getAttribute('aria-describedby') ?? '').split(' ').map((id) => document.getElementById(id)?.textContent ?? '').join(' '),
  }));
  assert.deepEqual(seen, { invalid: 'true', description: message });
});

test('at 320 px wide a long name is wrapped, never cut short: positions, cash, dividends, accounts and the target picker', async () => {
  const page = await openPage('/', { viewport: { width: 320, height: 640 } });
  const ACCOUNT = 'Rachunek maklerski w Domu Maklerskim Banku Ochrony Środowiska';
  const ASSET = 'iShares Core MSCI World UCITS ETF USD (Acc) notowany na Xetrze';
  await page.evaluate(
    async ({ account, asset, dayMs }) => {
      const a = globalThis.__vexilorAutomation;
      const s = a.schema;
      const now = Date.now();
      await a.relataMutate((db) => {
        db.insert(s.accounts, { id: 'acc-long', name: account, institution: 'BOŚ', type: 'REGULAR' });
        db.insert(s.assets, { id: 'as-long', ticker: 'SWDA', name: asset, type: 'ETF', metadata: { currency: 'PLN' } });
        const tx = (id, type, daysAgo, quantity, price, extra = {}) =>
          db.insert(s.transactions, { id, assetId: type === 'DEPOSIT' ? '' : 'as-long', accountId: 'acc-long', type, date: now - daysAgo * dayMs, quantity, price, currency: 'PLN', fee: 0, fxRate: 1, ...extra });
        tx('t-long-buy', 'BUY', 100, 10, 400);
        tx('t-long-top-up', 'DEPOSIT', 100, 1, 4000, { fundedTxId: 't-long-buy' });
        tx('t-long-div', 'DIVIDEND', 20, 10, 3);
      });
      await a.flushSave();
    },
    { account: ACCOUNT, asset: ASSET, dayMs: DAY_MS },
  );
  /** Elements of the content (and of an open list) whose text runs past a clipping edge. */
  const cutShort = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('main *, [role=listbox] *')]
        .filter((e) => {
          const style = getComputedStyle(e);
          const clips = style.overflowX === 'hidden' || style.overflowX === 'clip' || style.textOverflow === 'ellipsis';
          // A text for screen readers alone is a pixel wide by design.
          const screenReaderOnly = e.clientWidth <= 1;
          return clips && !screenReaderOnly && e.scrollWidth > e.clientWidth + 1 && e.textContent.trim() !== '';
        })
        .map((e) => e.textContent.trim().slice(0, 50)),
    );
  const cut = [];
  for (const [path, shows] of [
    ['/portfolio', ASSET],
    ['/portfolio/gotowka', `Dopłata do zakupu ${ASSET}`],
    ['/dividends', ASSET],
    ['/settings/konta', ACCOUNT],
  ]) {
    await go(page, path);
    await page.getByText(shows, { exact: true }).first().waitFor();
    cut.push(...(await cutShort()).map((text) => `${path}: ${text}`));
  }
  await go(page, '/rebalancing');
  await page.locator('input[role=combobox]').focus();
  await page.getByRole('listbox').getByText(ASSET, { exact: false }).first().waitFor();
  cut.push(...(await cutShort()).map((text) => `target picker: ${text}`));
  assert.deepEqual(cut, []);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, 'the page scrolls sideways');
});

test('at 320 px wide a name without a single space breaks inside its box: pills, lists, rows, rebalancing, price sources and the delete question', async () => {
  const page = await openPage('/', { viewport: { width: 320, height: 640 } });
  // Pasted from a broker's statement or a file name: one word far wider than a phone's screen.
  const WORD = 'ŻółwiowyPortfelEmerytalny_'.repeat(6);
  await page.evaluate(
    async ({ word, dayMs }) => {
      const a = globalThis.__vexilorAutomation;
      const s = a.schema;
      const now = Date.now();
      await a.relataMutate((db) => {
        db.insert(s.subPortfolios, { id: 'sp-word', name: word, description: word });
        db.insert(s.accounts, { id: 'acc-word', name: word, institution: word, type: 'IKE' });
        db.insert(s.assets, { id: 'as-word', ticker: 'EUNL', name: word, type: 'ETF', subPortfolioId: 'sp-word', metadata: { currency: 'PLN' } });
        const tx = (id, type, daysAgo, quantity, price) =>
          db.insert(s.transactions, { id, assetId: 'as-word', accountId: 'acc-word', type, date: now - daysAgo * dayMs, quantity, price, currency: 'PLN', fee: 0, fxRate: 1, subPortfolioId: 'sp-word' });
        tx('t-word-buy', 'BUY', 100, 10, 400);
        tx('t-word-div', 'DIVIDEND', 20, 10, 3);
        db.call('rebalancing.addTarget', { ticker: 'EUNL', now });
        db.call('rebalancing.setAvailability', { accountId: 'acc-word', ticker: 'EUNL', on: true });
      });
      await a.flushSave();
    },
    { word: WORD, dayMs: DAY_MS },
  );
  /**
   * Where the word runs past the window, or past an edge that hides the rest of it. A sub-portfolio's row in
   * the settings shows one line of its name and description by design: their whole text is in its dialog.
   */
  const overflow = () =>
    page.evaluate((word) => {
      const clipped = [...document.querySelectorAll('body *')]
        .filter((e) => !e.closest('[data-testid="sub-portfolio-row"]'))
        .filter((e) => {
          const style = getComputedStyle(e);
          const clips = style.overflowX !== 'visible' || style.textOverflow === 'ellipsis';
          return clips && e.clientWidth > 1 && e.scrollWidth > e.clientWidth + 1 && e.textContent.includes(word);
        })
        .map((e) => `${e.tagName.toLowerCase()}.${e.className}`.slice(0, 60));
      return document.documentElement.scrollWidth > innerWidth ? [...clipped, 'the page scrolls sideways'] : clipped;
    }, WORD);
  const seen = [];
  for (const path of ['/', '/portfolio/struktura', '/portfolio/gotowka', '/dividends', '/rebalancing', '/settings/konta']) {
    await go(page, path);
    await page.getByText(WORD.slice(0, 40), { exact: false }).locator('visible=true').first().waitFor();
    await settle(page);
    seen.push(...(await overflow()).map((where) => `${path}: ${where}`));
  }
  await page.getByRole('button', { name: `Usuń sub-portfel ${WORD}` }).click();
  await page.getByRole('alertdialog').waitFor();
  await settle(page);
  seen.push(...(await overflow()).map((where) => `delete question: ${where}`));
  await page.keyboard.press('Escape');
  // A price source's name may be 60 letters long: as one word it is wider than the phone's screen.
  const SOURCE = 'W'.repeat(60);
  const sourceId = await page.evaluate(async (name) => {
    const a = globalThis.__vexilorAutomation;
    let id = '';
    await a.relataMutate((db) => {
      ({ id } = db.call('ownSource.save', {
        payload: {
          name, kind: 'csv', urlTemplate: 'https://docs.google.com/spreadsheets/d/e/klucz/pub?output=csv', apiKey: '', headers: null,
          mapping: { tickerColumn: 'Ticker', priceColumn: 'Cena', dateColumn: 'Data', delimiter: ',', hasHeader: true },
          currency: 'PLN', factor: '1', decimalSeparator: ',', assetTypes: ['COMMODITY'], tickerMap: {}, minRefreshMinutes: 1440,
        },
        now: Date.now(),
        sheetsHost: 'docs.google.com',
      }));
    });
    return id;
  }, SOURCE);
  await go(page, '/settings/ceny');
  await page.getByText(SOURCE, { exact: false }).first().waitFor();
  await settle(page);
  seen.push(...(await overflow()).map((where) => `price sources: ${where}`));
  await page.evaluate((id) => globalThis.__vexilorAutomation.relataMutate((db) => db.call('ownSource.delete', { id })), sourceId);
  assert.deepEqual(seen, []);
});

test('the public pages, the demo and the unlock screen have no serious or critical accessibility fault', async () => {
  const faults = [];
  for (const colorScheme of ['light', 'dark']) {
    const page = await browser.context.newPage();
    await page.emulateMedia({ colorScheme });
    for (const [path, screen] of [
      ['/pomoc', 'manual-page'],
      ['/prywatnosc', 'privacy-page'],
      ['/zrodla', 'sources-page'],
    ]) {
      await page.goto(`${server.url}${path}`);
      await page.getByTestId(screen).waitFor();
      faults.push(...(await axeFaults(page, `${colorScheme} ${path}`)));
    }
    for (const [path, screen] of [
      ['/demo', 'screen-dashboard'],
      ['/demo/portfolio', 'screen-portfolio'],
      ['/demo/settings/dane', 'screen-settings-dane'],
    ]) {
      await page.goto(`${server.url}${path}`);
      await waitForApp(page);
      await page.getByTestId(screen).waitFor();
      faults.push(...(await axeFaults(page, `${colorScheme} ${path}`)));
    }
    // At the narrowest phone width the dashboard's figures reflow inside their cards instead of running
    // into each other or widening the page.
    await page.setViewportSize({ width: 320, height: 800 });
    await page.goto(`${server.url}/demo`);
    await waitForApp(page);
    await page.getByTestId('benchmark-diff-value').waitFor();
    const spilled = await page.evaluate(() =>
      [...document.querySelectorAll('[data-testid]')]
        .filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'visible')
        .map((e) => e.dataset.testid),
    );
    assert.deepEqual(spilled, [], `${colorScheme}: spilled at 320 px`);
    faults.push(...(await axeFaults(page, `${colorScheme} /demo at 320 px`)));
    await page.close();
  }

  // The unlock screen, in a browser of its own: protection stays on there.
  const locked = await startBrowser();
  try {
    const page = await locked.context.newPage();
    await page.goto(`${server.url}/`);
    await waitForApp(page);
    await page.evaluate(async () => {
      const a = globalThis.__vexilorAutomation;
      await a.enableProtection({ password: 'długie hasło testowe', recoveryKey: crypto.getRandomValues(new Uint8Array(20)) });
    });
    for (const colorScheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme });
      await page.reload();
      await page.getByTestId('unlock-screen').waitFor();
      faults.push(...(await axeFaults(page, `${colorScheme} unlock screen`)));
      await page.screenshot({ path: `${SHOTS}a11y-unlock-${colorScheme}.png` });
      // Its other states: an error under each form, the recovery mode and the reset confirmation.
      await page.getByTestId('unlock-password-input').fill('nie to hasło');
      await page.getByTestId('unlock-submit-btn').click();
      await page.getByTestId('unlock-error').waitFor();
      faults.push(...(await axeFaults(page, `${colorScheme} unlock screen, wrong password`)));
      await page.getByTestId('unlock-forgot-btn').click();
      await page.getByTestId('unlock-recovery-input').fill('ABCD-EFGH');
      await page.getByTestId('unlock-recovery-submit-btn').click();
      await page.getByTestId('unlock-error').waitFor();
      faults.push(...(await axeFaults(page, `${colorScheme} unlock screen, malformed recovery key`)));
      await page.getByTestId('unlock-reset-btn').click();
      await page.getByRole('alertdialog').waitFor();
      faults.push(...(await axeFaults(page, `${colorScheme} unlock screen, reset confirmation`)));
      await page.keyboard.press('Escape');
      await page.getByRole('alertdialog').waitFor({ state: 'detached' });
    }
  } finally {
    await locked.close();
  }
  assert.deepEqual(faults, [], `\n${faults.join('\n')}`);
});

/** Init scripts that make the browser's file store refuse: every write, or the store as a whole. */
const REFUSING_STORE = {
  'a failed save': () => {
    FileSystemFileHandle.prototype.createWritable = () => Promise.reject(new DOMException('disk full', 'QuotaExceededError'));
  },
  'no file storage': () => {
    StorageManager.prototype.getDirectory = () => Promise.reject(new DOMException('denied', 'SecurityError'));
  },
};

test('the frame’s save warnings and the screen of a second tab have no serious fault, in either theme', async () => {
  const faults = [];
  for (const colorScheme of ['light', 'dark']) {
    for (const [name, init] of Object.entries(REFUSING_STORE)) {
      const page = await browser.context.newPage();
      await page.emulateMedia({ colorScheme });
      await page.addInitScript(init);
      await page.goto(`${server.url}/`);
      await waitForApp(page);
      await page.evaluate(async () => {
        const a = globalThis.__vexilorAutomation;
        await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Wakacje' }));
      });
      await page.getByTestId('save-status-banner').waitFor({ timeout: 5000 });
      for (const viewport of [PHONE, DESKTOP]) {
        await page.setViewportSize(viewport);
        faults.push(...(await axeFaults(page, `${colorScheme} ${viewport.width}px ${name}`)));
      }
      await page.close();
    }
    const first = await openPage('/', { colorScheme });
    const second = await browser.context.newPage();
    await second.emulateMedia({ colorScheme });
    await second.setViewportSize(PHONE);
    await second.goto(`${server.url}/`);
    await second.getByText('Vexilor jest otwarty w innej karcie.', { exact: false }).waitFor();
    faults.push(...(await axeFaults(second, `${colorScheme} second tab`)));
    await second.close();
    await first.close();
  }
  assert.deepEqual(faults, [], `\n${faults.join('\n')}`);
});

test('what the page shows is marked Polish for screen readers: screens, dialogs, public pages and the error text', async () => {
  const language = (locator) => locator.evaluate((element) => element.closest('[lang]')?.getAttribute('lang') ?? null);
  const page = await openPage('/settings/konserwacja');
  assert.equal(await language(page.getByRole('main')), 'pl', 'screen');
  assert.equal(await language(page.getByRole('navigation', { name: 'Menu główne' })), 'pl', 'menu');
  await page.getByRole('button', { name: 'Wyczyść całą bazę danych', exact: true }).click();
  assert.equal(await language(openDialog(page).first()), 'pl', 'dialog');
  await page.goto(`${server.url}/pomoc`);
  await page.getByTestId('manual-page').waitFor();
  assert.equal(await language(page.getByTestId('manual-page')), 'pl', 'public page');
  await page.evaluate(() => (document.body.innerHTML = '<div id="db-critical-error">x</div>'));
  assert.equal(await language(page.locator('#db-critical-error')), 'pl', 'error text');
  await page.close();
});

test('the dot for changes since the last backup stands out on the settings item, active or not, in both themes', async () => {
  for (const colorScheme of ['light', 'dark']) {
    for (const viewport of [DESKTOP, PHONE]) {
      const page = await openPage('/', { viewport, colorScheme });
      for (const path of ['/', '/settings']) {
        await go(page, path);
        const dot = page.getByRole('navigation', { name: 'Menu główne' }).getByTestId('nav-unbacked-dot');
        await dot.waitFor();
        await settle(page);
        // The colour behind the dot: the item's own background where it has one (the active pill), else the page's.
        const [dotColour, behind] = await dot.evaluate((element) => {
          const colour = (e) => getComputedStyle(e).backgroundColor;
          const transparent = (c) => c === 'rgba(0, 0, 0, 0)' || c.endsWith(' / 0)');
          let under = element.parentElement;
          while (under && transparent(colour(under))) under = under.parentElement;
          return [colour(element), under ? colour(under) : 'none'];
        });
        assert.notEqual(dotColour, behind, `${colorScheme} ${viewport.width}px ${path}: the dot has the colour behind it`);
        if (path === '/settings') {
          await page.getByRole('navigation', { name: 'Menu główne' }).screenshot({ path: `${SHOTS}a11y-nav-dot-${colorScheme}-${viewport.width}.png` });
        }
      }
      await page.close();
    }
  }
});

/** The contrast of an element's background colour against what shows behind it, both as painted. */
const backgroundContrast = async (locator) => {
  await withPaint(locator.page());
  return locator.evaluate((element) => {
    const { rgba, over, painted, contrast } = globalThis.__paint;
    const behind = painted(element.parentElement);
    return contrast(over(rgba(getComputedStyle(element).backgroundColor), behind), behind);
  });
};

test('the lamp of the returns’ data stands out from its card at 3:1 in both themes, whatever its colour', async () => {
  const weak = [];
  for (const colorScheme of ['light', 'dark']) {
    // The demo's data is complete (green); the small portfolio's dollar stock has no price or rate.
    for (const path of ['/demo', '/']) {
      const page = await browser.context.newPage();
      await page.emulateMedia({ colorScheme });
      await page.goto(`${server.url}${path}`);
      await waitForApp(page);
      if (path === '/') await seed(page);
      const dot = page.getByTestId('returns-quality-lamp').locator('span');
      await dot.waitFor({ timeout: 20000 });
      const level = await page.getByTestId('returns-quality-lamp').getAttribute('data-level');
      const ratio = await backgroundContrast(dot);
      if (ratio < 3) weak.push(`${colorScheme} ${level}: ${ratio.toFixed(2)}`);
      await page.close();
    }
  }
  assert.deepEqual(weak, []);
});


/** How many colours a PNG picture holds. */
const coloursOf = (page, png) =>
  page.evaluate(async (data) => {
    const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const seen = new Set();
    for (let i = 0; i < pixels.length; i += 4) seen.add(`${pixels[i]},${pixels[i + 1]},${pixels[i + 2]}`);
    return seen.size;
  }, png.toString('base64'));

/** How many colours an element paints: one means nothing of it can be seen against what lies behind it. */
const paintedColours = async (page, locator) => coloursOf(page, await locator.screenshot({ animations: 'disabled' }));

/** How many colours the box of an element's text holds: one means the text cannot be seen there. */
async function textColours(page, locator) {
  const clip = await locator.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const box = range.getBoundingClientRect();
    // Whole pixels inside the box, so no edge of what lies around the text is blended in.
    const x = Math.ceil(box.left) + 1;
    const y = Math.ceil(box.top) + 1;
    return { x, y, width: Math.floor(box.right) - 1 - x, height: Math.floor(box.bottom) - 1 - y };
  });
  return coloursOf(page, await page.screenshot({ clip, animations: 'disabled' }));
}

/**
 * Whether the middle of an element, as painted, differs from the colours behind it (its parents'
 * backgrounds): a fill that a contrast theme repaints in the background's colour does not.
 */
async function standsOut(page, locator) {
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  const png = await page.screenshot({ clip: { x: Math.round(box.x + box.width / 2) - 1, y: Math.round(box.y + box.height / 2) - 1, width: 2, height: 2 } });
  await withPaint(page);
  const [middle, behind] = await locator.evaluate(async (element, data) => {
    const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    const middle = [...context.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    return [middle, globalThis.__paint.painted(element.parentElement)];
  }, png.toString('base64'));
  return middle.some((v, i) => Math.abs(v - behind[i]) >= 16);
}

test('in forced colours a switch, the chosen item of a group, the returns lamp, the backup dot, bars and the edge of a dialog or popover still show', async () => {
  // The system's contrast theme paints every background in its one colour and drops shadows: whatever
  // the page tells by a fill or a ring alone is gone unless it is drawn again in the system's colours.
  const lost = [];
  const page = await browser.context.newPage();
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme, forcedColors: 'active' });
    /** Each chosen item against an item of its group that is not chosen: their backgrounds differ. */
    const sameAsUnchosen = async () => {
      await withPaint(page);
      return page.evaluate(() => {
        /** The element's background as painted: its own colour laid over its parents' down to the first solid one. */
        const painted = (element) => globalThis.__paint.painted(element).map(Math.round).join();
        return [
          ['[aria-pressed=true]', '[aria-pressed=false]'],
          ['[role=tab][aria-selected=true]', '[role=tab][aria-selected=false]'],
          ['a[aria-current=page]', 'a:not([aria-current])'],
        ].flatMap(([chosen, other]) =>
          [...document.querySelectorAll(chosen)]
            .filter((element) => element.getClientRects().length > 0)
            .filter((element) => {
              // A link of the menu stands in a list item of its own.
              const sibling =
                element.parentElement.querySelector(`:scope > ${other}`) ?? element.parentElement.parentElement?.querySelector(`:scope > * > ${other}`);
              return sibling && painted(sibling) === painted(element);
            })
            .map((element) => `${chosen} "${element.textContent.trim().slice(0, 20)}"`),
        );
      });
    };
    await page.goto(`${server.url}/demo`);
    await waitForApp(page);
    const lamp = page.getByTestId('returns-quality-lamp');
    await lamp.waitFor({ timeout: 20000 });
    lost.push(...(await sameAsUnchosen()).map((what) => `${colorScheme} dashboard: ${what}`));
    // The text of a chosen item shows on its new colours.
    for (const chosen of await page.locator('[aria-pressed=true], [role=tab][aria-selected=true], a[aria-current=page]').all()) {
      if ((await textColours(page, chosen)) < 2) lost.push(`${colorScheme} dashboard: text of "${await chosen.textContent()}"`);
    }
    if ((await paintedColours(page, lamp)) < 2) lost.push(`${colorScheme} returns lamp`);
    const limitBar = page.getByTestId('retirement-limits-card').locator('[style*=width]').first();
    await settle(page);
    if (!(await standsOut(page, limitBar))) lost.push(`${colorScheme} the filled part of a limit bar`);
    await lamp.click();
    const edges = (selector) =>
      page.locator(selector).evaluate((element) => {
        const style = getComputedStyle(element);
        return (style.borderTopStyle !== 'none' && parseFloat(style.borderTopWidth) > 0) || (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0);
      });
    if (!(await edges('[data-slot=popover-content]'))) lost.push(`${colorScheme} popover edge`);
    await page.keyboard.press('Escape');
    await go(page, '/demo/portfolio');
    await page.getByRole('button', { name: 'Edytuj parametry DEMOSWIAT' }).click();
    await openDialog(page).first().waitFor();
    lost.push(...(await sameAsUnchosen()).map((what) => `${colorScheme} asset dialog: ${what}`));
    if (!(await edges('[data-slot=dialog-content]'))) lost.push(`${colorScheme} dialog edge`);
    await page.keyboard.press('Escape');
    await dialogGone(page);
    lost.push(...(await sameAsUnchosen()).map((what) => `${colorScheme} portfolio: ${what}`));
    await go(page, '/demo/portfolio?widok=struktura');
    const shareBar = page.getByTestId('allocation-row').first().locator('[style*=width]');
    await shareBar.waitFor();
    await settle(page);
    if (!(await standsOut(page, shareBar))) lost.push(`${colorScheme} the filled part of a structure bar`);
    // A display switch, on and off: each shows, and the two differ.
    await go(page, '/demo/settings/wyglad');
    const toggle = page.getByRole('switch').first();
    await toggle.waitFor();
    const box = toggle.locator('xpath=..');
    const on = await box.screenshot({ animations: 'disabled' });
    const onColours = await paintedColours(page, box);
    await toggle.click();
    await page.waitForFunction((e) => !e.checked, await toggle.elementHandle());
    const off = await box.screenshot({ animations: 'disabled' });
    if (onColours < 2 || (await paintedColours(page, box)) < 2) lost.push(`${colorScheme} switch not drawn`);
    if (on.equals(off)) lost.push(`${colorScheme} switch looks the same on and off`);
    await toggle.click();
  }
  await page.close();
  // The dot for changes since the last backup (never shown in the demo), on the settings item and on it as the current page.
  for (const colorScheme of ['light', 'dark']) {
    const app = await openPage('/', { colorScheme });
    await app.emulateMedia({ colorScheme, forcedColors: 'active' });
    for (const path of ['/', '/settings']) {
      await go(app, path);
      const dot = app.getByRole('navigation', { name: 'Menu główne' }).getByTestId('nav-unbacked-dot');
      await dot.waitFor();
      await settle(app);
      if (!(await standsOut(app, dot))) lost.push(`${colorScheme} ${path}: the backup dot`);
    }
    await app.close();
  }
  assert.deepEqual(lost, []);
});

test('with less motion asked for, dialogs and popovers fade in without zooming or sliding, and a switch’s knob does not glide', async () => {
  const page = await browser.context.newPage();
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(`${server.url}/demo/portfolio`);
  await waitForApp(page);
  // Each animation, as it starts, is held at its first frame and the look of its element there noted.
  await page.evaluate(() => {
    globalThis.__starts = [];
    document.addEventListener(
      'animationstart',
      (event) => {
        const element = event.target;
        for (const animation of element.getAnimations()) {
          animation.pause();
          animation.currentTime = 0;
          const style = getComputedStyle(element);
          globalThis.__starts.push({ slot: element.dataset.slot, name: event.animationName, transform: style.transform, opacity: style.opacity });
          animation.play();
        }
      },
      true,
    );
  });
  await page.getByRole('button', { name: 'Edytuj parametry DEMOSWIAT' }).click();
  await openDialog(page).first().waitFor();
  await page.keyboard.press('Escape');
  await dialogGone(page);
  await go(page, '/demo');
  await page.getByTestId('returns-quality-lamp').click();
  await page.locator('[data-slot=popover-content]').waitFor();
  // The popover is in the page a moment before its animation's start event comes.
  await page
    .waitForFunction(() => globalThis.__starts.some((s) => s.slot === 'popover-content'), null, { timeout: 2000 })
    .catch(() => {});
  const starts = await page.evaluate(() => globalThis.__starts.filter((s) => s.name === 'enter' && (s.slot === 'dialog-content' || s.slot === 'popover-content')));
  const still = (transform) => transform === 'none' || transform === 'matrix(1, 0, 0, 1, 0, 0)';
  assert.deepEqual(
    [...new Set(starts.map((s) => s.slot))].sort(),
    ['dialog-content', 'popover-content'],
    'each fades in',
  );
  assert.deepEqual(
    starts.filter((s) => !still(s.transform) || s.opacity !== '0'),
    [],
  );
  // A display switch's knob is at its other end at once.
  await go(page, '/demo/settings/wyglad');
  await page.getByRole('switch').first().click();
  const gliding = await page.evaluate(() =>
    document.getAnimations().filter((a) => a.playState === 'running' && ['transform', 'translate', 'width', 'left'].includes(a.transitionProperty)).length,
  );
  assert.equal(gliding, 0, 'the knob glides');
  await page.close();
});
