import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

/** Opens a page of the application and waits until it runs. */
async function open(path, { viewport, init } = {}) {
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  if (init) await page.addInitScript(init);
  await page.goto(`${server.url}${path}`);
  await waitForApp(page);
  return page;
}

const headerTitle = (page) => page.getByTestId('header-title').textContent();
const activeItem = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('nav[aria-label="Menu główne"] [aria-current="page"]'), (a) =>
      a.getAttribute('href'),
    ),
  );

const ROUTES = [
  ['/', 'screen-dashboard', 'Vexilor · Dashboard', '/'],
  ['/portfolio', 'screen-portfolio', 'Vexilor · Portfel', '/portfolio'],
  ['/portfolio/gotowka', 'screen-cash-ledger', 'Vexilor · Portfel', '/portfolio'],
  ['/rebalancing', 'screen-rebalancing', 'Vexilor', '/rebalancing'],
  ['/dividends', 'screen-dividends', 'Vexilor', '/dividends'],
  ['/debug', 'screen-debug', 'Vexilor', null],
  ['/settings', 'screen-settings', 'Vexilor', '/settings'],
  ['/settings/konta', 'screen-settings-konta', 'Vexilor', '/settings'],
  ['/settings/ceny', 'screen-settings-ceny', 'Vexilor', '/settings'],
  ['/settings/dane', 'screen-settings-dane', 'Vexilor', '/settings'],
  ['/settings/wyglad', 'screen-settings-wyglad', 'Vexilor', '/settings'],
  ['/settings/konserwacja', 'screen-settings-konserwacja', 'Vexilor', '/settings'],
  ['/settings/o-vexiloru', 'screen-settings-o-vexiloru', 'Vexilor', '/settings'],
  ['/settings/network-log', 'screen-network-log', 'Vexilor', '/settings'],
  ['/settings/ceny/stan', 'screen-price-status', 'Vexilor', '/settings'],
];

test('every route renders in the frame with its title, loaded directly and through the navigation', async () => {
  const page = await open('/');
  for (const [path, screen, title, active] of ROUTES) {
    await page.goto(`${server.url}${path}`);
    await waitForApp(page);
    await page.getByTestId(screen).waitFor();
    assert.equal(await headerTitle(page), title, path);
    assert.deepEqual(await activeItem(page), active ? [active] : [], path);
  }
  // The router takes an address decoded and regardless of case: the menu and the header follow the screen.
  for (const path of ['/%70ortfolio', '/Portfolio/']) {
    await page.goto(`${server.url}${path}`);
    await waitForApp(page);
    await page.getByTestId('screen-portfolio').waitFor();
    assert.equal(await headerTitle(page), 'Vexilor · Portfel', path);
    assert.deepEqual(await activeItem(page), ['/portfolio'], path);
  }
  // Moving through the menu changes screens without loading the page again.
  await page.evaluate(() => (globalThis.__sameDocument = true));
  const nav = page.getByRole('navigation', { name: 'Menu główne' });
  await nav.getByRole('link', { name: 'Portfel' }).click();
  await page.getByTestId('screen-portfolio').waitFor();
  await nav.getByRole('link', { name: 'Ustawienia' }).click();
  await page.getByRole('link', { name: /O Vexilorze/ }).click();
  await page.getByTestId('screen-settings-o-vexiloru').waitFor();
  assert.equal(new URL(page.url()).pathname, '/settings/o-vexiloru');
  assert.equal(await page.evaluate(() => globalThis.__sameDocument), true);
  await page.close();
});

test('a link that takes its screen away leaves the focus on the new screen, a menu item keeps it', async () => {
  const focused = (page) =>
    page.evaluate(() => {
      const e = document.activeElement;
      return e?.tagName === 'A' ? `link ${e.getAttribute('href')}` : (e?.tagName ?? null);
    });
  const page = await open('/');
  for (const [from, link, to, expected] of [
    ['/settings', (p) => p.getByTestId('screen-settings').locator('a[href="/settings/konta"]'), 'screen-settings-konta', 'MAIN'],
    ['/settings/konta', (p) => p.getByTestId('screen-settings-konta').locator('a[href="/settings"]').first(), 'screen-settings', 'MAIN'],
    ['/nieznana', (p) => p.getByRole('link', { name: 'Przejdź do dashboardu' }), 'screen-dashboard', 'MAIN'],
    ['/', (p) => p.getByRole('navigation', { name: 'Menu główne' }).getByRole('link', { name: 'Portfel' }), 'screen-portfolio', 'link /portfolio'],
  ]) {
    await page.goto(`${server.url}${from}`);
    await waitForApp(page);
    await link(page).focus();
    await page.keyboard.press('Enter');
    await page.getByTestId(to).waitFor();
    assert.equal(await focused(page), expected, `${from} → ${to}`);
  }
  // Back in the browser's history takes the screen with its focused link away too.
  await page.goBack();
  await page.getByTestId('screen-dashboard').waitFor();
  await page.getByTestId('screen-dashboard').getByRole('link').first().focus();
  await page.goForward();
  await page.getByTestId('screen-portfolio').waitFor();
  assert.equal(await focused(page), 'MAIN', 'forward in the history');
  await page.close();
});

test('a screen reached from the menu starts at its top; Back returns to where the screen left was scrolled', async () => {
  const page = await open('/demo/portfolio', { viewport: { width: 390, height: 700 } });
  const nav = page.getByRole('navigation', { name: 'Menu główne' });
  await page.getByTestId('position-row').first().waitFor({ timeout: 20000 });
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  const left = await page.evaluate(() => Math.round(window.scrollY));
  assert.ok(left > 500, `the positions scroll (${left})`);
  // The settings list is longer than the window: it would open at its end, its heading out of sight.
  await nav.getByRole('link', { name: 'Ustawienia' }).click();
  await page.getByTestId('screen-settings').waitFor();
  assert.equal(await page.evaluate(() => window.scrollY), 0, 'the new screen');
  await page.goBack();
  await page.getByTestId('position-row').first().waitFor();
  await page.waitForFunction((y) => Math.abs(window.scrollY - y) < 2, left, { timeout: 5000 });
  await page.close();
});

test('the menu is a bar at the bottom on a narrow window and a row under the header on a wide one', async () => {
  const phone = await open('/', { viewport: { width: 390, height: 844 } });
  const bar = await phone.getByRole('navigation', { name: 'Menu główne' }).boundingBox();
  assert.equal(Math.round(bar.y + bar.height), 844);
  assert.equal(Math.round(bar.width), 390);
  // The text shown, and the name read out: a short label starts the name, the full label follows it.
  const labels = await phone.getByRole('navigation').getByRole('link').evaluateAll((links) =>
    links.map((a) => [a.querySelector('.truncate').firstChild.textContent, a.querySelector('.truncate').textContent]),
  );
  assert.deepEqual(labels, [
    ['Dashboard', 'Dashboard'],
    ['Portfel', 'Portfel'],
    ['Rebalans', 'Rebalans (Rebalansowanie)'],
    ['Dywidendy', 'Dywidendy'],
    ['Ustawienia', 'Ustawienia'],
  ]);
  // The last content stays above the bar when scrolled to the end.
  const main = await phone.getByRole('main').evaluate((m) => parseFloat(getComputedStyle(m).paddingBottom));
  assert.ok(main >= bar.height, `${main} < ${bar.height}`);
  await phone.close();

  const desktop = await open('/', { viewport: { width: 1280, height: 800 } });
  const header = await desktop.locator('header').first().boundingBox();
  const row = await desktop.getByRole('navigation', { name: 'Menu główne' }).boundingBox();
  assert.equal(Math.round(row.y), Math.round(header.y + header.height));
  assert.ok(row.height < 80);
  await desktop.close();
});

test('the first Tab offers a way past the header and the menu straight to the screen', async () => {
  const page = await open('/settings');
  await page.keyboard.press('Tab');
  const skip = page.getByRole('link', { name: 'Przejdź do treści' });
  assert.equal(await skip.evaluate((a) => a === document.activeElement), true);
  const box = await skip.boundingBox();
  assert.ok(box && box.width > 1 && box.height > 1 && box.y >= 0, 'shown while focused');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => Boolean(document.activeElement.closest('main'))), true);
  assert.equal(new URL(page.url()).pathname + new URL(page.url()).hash, '/settings');
  await page.close();
});

test('the keyboard focus never hides under the menu bar or the header', async () => {
  // Which control has the focus, when its middle is covered by the frame's fixed or sticky parts.
  const covered = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body || el.tagName === 'MAIN' || el.closest('header, nav')) return null;
      const box = el.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const hit = y < 0 || y >= innerHeight ? null : document.elementFromPoint(x, y);
      return hit && (el.contains(hit) || hit.contains(el)) ? null : `${el.tagName} "${el.textContent.trim().slice(0, 30)}" at ${Math.round(y)}`;
    });
  for (const [viewport, path] of [
    [{ width: 320, height: 480 }, '/settings'],
    [{ width: 320, height: 480 }, '/settings/konta'],
    [{ width: 1280, height: 420 }, '/settings/wyglad'],
  ]) {
    const page = await open(path, { viewport });
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press(key);
        assert.equal(await covered(page), null, `${path} ${viewport.width}px, ${key} ${i}`);
      }
    }
    await page.close();
  }
});

test('on a window as short as a desktop at 400% zoom the header and the menu scroll away with the page', async () => {
  const page = await open('/settings', { viewport: { width: 320, height: 200 } });
  await page.evaluate(() => window.scrollTo(0, 400));
  const topAndBottom = await page.evaluate(() =>
    [10, innerHeight - 10].map((y) => Boolean(document.elementFromPoint(innerWidth / 2, y)?.closest('main'))),
  );
  assert.deepEqual(topAndBottom, [true, true]);
  await page.close();
});

test('an info tooltip opened by hovering stays while the pointer moves onto it, and Escape closes it', async () => {
  const page = await open('/demo');
  const trigger = page.getByRole('button', { name: 'Czym są TWR i MWR' }).first();
  await trigger.scrollIntoViewIfNeeded();
  const tooltip = page.locator('[data-slot="tooltip-content"]');
  await trigger.hover();
  await tooltip.waitFor();
  const box = await tooltip.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 8 });
  await page.waitForTimeout(300);
  assert.equal(await tooltip.count(), 1, 'still shown over its content');
  await page.keyboard.press('Escape');
  await tooltip.waitFor({ state: 'detached' });
  await page.close();
});

test('the root text is 16px up to a 1024px window and 18px above', async () => {
  for (const [width, size] of [
    [1024, '16px'],
    [1025, '18px'],
  ]) {
    const page = await open('/', { viewport: { width, height: 700 } });
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize), size);
    await page.close();
  }
});

test('an unknown path under /settings goes to the list without leaving a history entry', async () => {
  const page = await open('/');
  const entries = await page.evaluate(() => history.length);
  await page.goto(`${server.url}/settings/konta/extra`);
  await waitForApp(page);
  await page.getByTestId('screen-settings').waitFor();
  assert.equal(new URL(page.url()).pathname, '/settings');
  assert.equal(await page.evaluate(() => history.length), entries + 1);

  // The same inside the running page: the mistyped entry is replaced, so Back skips it.
  await page.evaluate(() => {
    history.pushState(null, '', '/settings/xyz');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await page.waitForFunction(() => location.pathname === '/settings');
  assert.equal(await page.evaluate(() => history.length), entries + 2);
  await page.goBack();
  assert.equal(new URL(page.url()).pathname, '/settings');
  await page.goBack();
  await waitForApp(page);
  assert.equal(new URL(page.url()).pathname, '/');
});

test('an unknown address says so and leads to the dashboard, also in the demo', async () => {
  for (const [path, dashboard, title, active] of [
    ['/nieznana', '/', 'Vexilor', []],
    ['/portfolio/xyz', '/', 'Vexilor · Portfel', ['/portfolio']],
    ['/demo/nieznana', '/demo', 'Vexilor', []],
  ]) {
    const page = await open(path);
    const note = page.getByTestId('screen-not-found');
    await note.waitFor();
    assert.equal(await note.getByRole('heading').textContent(), 'Nie ma takiej strony', path);
    assert.equal(await headerTitle(page), title, path);
    assert.deepEqual(await activeItem(page), active, path);
    if (path === '/nieznana') await page.screenshot({ path: `${SHOTS}not-found-desktop.png` });
    await note.getByRole('link', { name: 'Przejdź do dashboardu' }).click();
    await page.getByTestId('screen-dashboard').waitFor();
    assert.equal(new URL(page.url()).pathname, dashboard, path);
    await page.close();
  }
  const phone = await open('/demo/xyz', { viewport: { width: 390, height: 844 } });
  await phone.getByTestId('screen-not-found').waitFor();
  await phone.screenshot({ path: `${SHOTS}not-found-demo-phone.png` });
  await phone.close();
});

test('a link to a public page leaves the router, also in the demo', async () => {
  const page = await open('/demo/settings/ceny');
  const link = page.getByTestId('fx-source-section').getByRole('link', { name: 'polityce prywatności' });
  assert.equal(await link.getAttribute('href'), '/prywatnosc');
  const [popup] = await Promise.all([page.waitForEvent('popup'), link.click()]);
  await popup.getByTestId('privacy-page').waitFor();
  await popup.close();
  await page.close();
});

test('the demo runs the same frame under /demo with its bar', async () => {
  const page = await open('/demo/portfolio');
  await page.getByTestId('demo-bar').waitFor();
  assert.equal(await headerTitle(page), 'Vexilor · Portfel');
  assert.deepEqual(await activeItem(page), ['/demo/portfolio']);
  await page.getByRole('link', { name: 'Otwórz rebalancing' }).click();
  await page.getByTestId('screen-rebalancing').waitFor();
  assert.equal(new URL(page.url()).pathname, '/demo/rebalancing');
  await page.close();
});

const FAILED_TEXT =
  'Ostatnie zmiany nie zostały zapisane w przeglądarce. Ponawiam próbę — zrób eksport kopii, jeśli to się powtarza.';

test('a failing save shows the banner until a retry succeeds', async () => {
  // Writes to the browser's file store fail while the flag is set.
  const page = await open('/', {
    init: () => {
      globalThis.__failWrites = true;
      const original = FileSystemFileHandle.prototype.createWritable;
      FileSystemFileHandle.prototype.createWritable = function (...args) {
        if (globalThis.__failWrites) return Promise.reject(new DOMException('disk full', 'QuotaExceededError'));
        return original.apply(this, args);
      };
    },
  });
  assert.equal(await page.getByRole('alert').count(), 0);
  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Emerytura' }));
  });
  const banner = page.getByRole('alert');
  await banner.waitFor({ timeout: 5000 });
  assert.equal(await banner.locator('p').textContent(), FAILED_TEXT);
  await page.screenshot({ path: `${SHOTS}save-failed-desktop.png` });

  await page.evaluate(() => (globalThis.__failWrites = false));
  await banner.getByRole('button', { name: 'Spróbuj zapisać teraz' }).focus();
  await page.keyboard.press('Enter');
  await banner.waitFor({ state: 'detached', timeout: 5000 });
  // The button went with the banner: the focus is on the page's content, not dropped on its body.
  assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'MAIN');
  await page.close();
});

test('a browser without file storage warns on every page and links to the settings', async () => {
  const page = await open('/portfolio', {
    init: () => {
      StorageManager.prototype.getDirectory = () => Promise.reject(new DOMException('denied', 'SecurityError'));
    },
  });
  const banner = page.getByRole('alert');
  await banner.waitFor();
  assert.equal(
    await banner.textContent(),
    'Ta przeglądarka nie pozwala zapisywać danych — wszystko zniknie po zamknięciu karty. Zrób eksport kopii w Ustawieniach.',
  );
  await banner.getByRole('link', { name: 'Ustawieniach' }).click();
  await page.getByTestId('screen-settings').waitFor();
  assert.equal(await page.getByRole('alert').count(), 1);
  await page.close();
});

test('screenshots of the dashboard frame', async () => {
  for (const [name, viewport] of [
    ['desktop', { width: 1280, height: 800 }],
    ['phone', { width: 390, height: 844 }],
  ]) {
    for (const scheme of ['light', 'dark']) {
      const page = await browser.context.newPage();
      await page.emulateMedia({ colorScheme: scheme });
      await page.setViewportSize(viewport);
      await page.goto(`${server.url}/`);
      await waitForApp(page);
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), scheme === 'dark');
      await page.screenshot({ path: `${SHOTS}dashboard-${name}-${scheme}.png` });
      await page.close();
    }
  }
  assert.deepEqual(browser.consoleErrors, []);
});
