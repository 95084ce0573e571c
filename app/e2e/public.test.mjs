import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { startBrowser, waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

test('the public pages open without a database, stay in their own router and lead back to the app', async () => {
  // Another tab holds the database: the public pages do not wait for it.
  const app = await browser.context.newPage();
  await app.goto(`${server.url}/`);
  await waitForApp(app);

  const page = await browser.context.newPage();
  await page.goto(`${server.url}/pomoc/`);
  await page.getByTestId('manual-page').waitFor();
  assert.equal(await page.evaluate(() => globalThis.dbReady === true), false, 'no database is opened');
  assert.match(await page.getByTestId('manual-section-backup').textContent(), /Dane są tylko w tej przeglądarce/);
  assert.equal(await page.locator('section[id="benchmark"]').count(), 1);
  await page.screenshot({ path: `${SHOTS}public-manual.png`, fullPage: false });

  await page.evaluate(() => (globalThis.__marker = 'same document'));
  await page.getByTestId('public-nav-privacy').click();
  await page.getByTestId('privacy-page').waitFor();
  assert.match(await page.getByTestId('privacy-page').textContent(), /zapisane tylko w tej przeglądarce, na tym urządzeniu/);
  assert.ok((await page.getByTestId('privacy-destinations').locator('li').count()) >= 3);
  await page.getByTestId('public-nav-sources').click();
  await page.getByTestId('sources-nbp-routes').waitFor();
  await page.getByTestId('sources-privacy-link').click();
  await page.getByTestId('privacy-page').waitFor();
  assert.equal(await page.evaluate(() => globalThis.__marker), 'same document', 'no reload between public pages');
  await page.screenshot({ path: `${SHOTS}public-privacy-phone.png`, fullPage: false });

  await app.close();
  await Promise.all([page.waitForEvent('load'), page.getByTestId('public-open-app').click()]);
  await waitForApp(page);
  assert.equal(new URL(page.url()).pathname, '/');
});

/** Waits until the help topic is scrolled into view: its top inside the window, the page moved from its top. */
const topicInView = (page, id) =>
  page.waitForFunction((topic) => {
    const top = document.getElementById(topic)?.getBoundingClientRect().top;
    return top !== undefined && top >= 0 && top < innerHeight && scrollY > 0;
  }, id);

test('the dashboard hint opens the help page anew at its topic, and so does an address with a topic', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  // One purchase without benchmark history brings the hint onto the dashboard.
  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    const [account] = a.getRelataDb().select(a.schema.accounts);
    await a.relataMutate((w) => {
      w.insert(a.schema.assets, { id: 'a', ticker: 'AAA', name: 'A', type: 'STOCK' });
      w.insert(a.schema.transactions, {
        assetId: 'a',
        accountId: account.id,
        type: 'BUY',
        date: Date.now(),
        quantity: 1,
        price: 10,
        currency: 'PLN',
        fxRate: 1,
        fee: 0,
      });
    });
  });
  const hint = page.getByTestId('guide-item-benchmarkHistory').getByRole('link', { name: 'jak to zrobić' });
  await page.evaluate(() => (globalThis.__marker = 'same document'));
  await Promise.all([page.waitForEvent('load'), hint.click()]);
  await page.getByTestId('manual-section-benchmark').waitFor();
  assert.equal(await page.evaluate(() => globalThis.__marker), undefined, 'a full page load');
  assert.equal(new URL(page.url()).pathname + new URL(page.url()).hash, '/pomoc#benchmark');
  await topicInView(page, 'benchmark');
  await page.screenshot({ path: `${SHOTS}public-manual-benchmark.png` });
  await page.close();

  const direct = await browser.context.newPage();
  await direct.goto(`${server.url}/pomoc#backup`);
  await direct.getByTestId('manual-section-backup').waitFor();
  await topicInView(direct, 'backup');
  // The keyboard goes on from the topic too: the next Tab reaches the topic's own button.
  await direct.waitForFunction(() => document.activeElement?.id === 'backup', null, { timeout: 5000 });
  await direct.keyboard.press('Tab');
  assert.equal(await direct.evaluate(() => document.activeElement?.dataset.testid), 'manual-download-decrypt-tool');
  await direct.screenshot({ path: `${SHOTS}public-manual-backup.png` });
  await direct.close();
});

test('the link from the sources page to the privacy page leaves the focus on the new page, not on the body', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/zrodla`);
  await page.getByTestId('sources-privacy-link').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('privacy-page').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'MAIN');
  // The menu's items stay on the page: the one pressed keeps the focus.
  await page.getByTestId('public-nav-manual').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('manual-page').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'public-nav-manual');
  await page.close();
});

test('a path below a public page starts the application; the public pages work offline', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/pomoc/extra`);
  await waitForApp(page);
  assert.equal(await page.getByTestId('public-root').count(), 0);
  await page.close();

  const offline = await browser.context.newPage();
  await offline.goto(`${server.url}/zrodla`);
  await offline.getByTestId('sources-page').waitFor();
  await browser.context.setOffline(true);
  try {
    await offline.getByTestId('public-nav-manual').click();
    await offline.getByTestId('manual-page').waitFor();
    await offline.getByTestId('public-nav-privacy').click();
    await offline.getByTestId('privacy-page').waitFor();
  } finally {
    await browser.context.setOffline(false);
  }
});

test('a public page whose code cannot load says so, with a reload link that looks like a link', async () => {
  const page = await browser.context.newPage();
  await page.route(/\/assets\/PublicApp-[^/]*\.js$/, (route) => route.abort('internetdisconnected'));
  await page.goto(`${server.url}/pomoc`);
  const reload = page.getByRole('link', { name: 'Odśwież' });
  await reload.waitFor();
  assert.match(await page.locator('#root').innerText(), /^Nie udało się wczytać strony\. Odśwież/);
  assert.equal(await reload.getAttribute('href'), '/pomoc');
  const looks = await reload.evaluate((a) => {
    const own = getComputedStyle(a);
    const around = getComputedStyle(a.parentElement);
    return { underlined: own.textDecorationLine.includes('underline'), recoloured: own.color !== around.color };
  });
  assert.ok(looks.underlined || looks.recoloured, 'the link stands out from the sentence around it');
  await page.close();
});

test('a first visit opens each public page in Polish, with no terms gate, database or tab lock, and its sections under its title', async () => {
  const fresh = await startBrowser();
  try {
    const page = await fresh.context.newPage();
    for (const [path, screen] of [
      ['/prywatnosc', 'privacy-page'],
      ['/zrodla', 'sources-page'],
      ['/pomoc', 'manual-page'],
    ]) {
      await page.goto(`${server.url}${path}`);
      await page.getByTestId(screen).waitFor();
      const seen = await page.evaluate(async (id) => {
        const card = document.querySelector(`[data-testid="${id}"]`);
        const levels = [...card.querySelectorAll('h1, h2, h3, h4, h5, h6')].map((h) => Number(h.tagName[1]));
        const stored = [];
        for await (const name of (await navigator.storage.getDirectory()).keys()) stored.push(name);
        return {
          lang: card.closest('[lang]')?.getAttribute('lang') ?? null,
          title: document.title,
          titleLevel: levels[0],
          sectionLevels: [...new Set(levels.slice(1))],
          stored,
          locks: (await navigator.locks.query()).held.length,
        };
      }, screen);
      // Screen readers read the page in the language its content is marked with; the sections are parts of the page's title.
      assert.deepEqual(
        seen,
        { lang: 'pl', title: 'vexilor', titleLevel: 3, sectionLevels: [4], stored: [], locks: 0 },
        path,
      );
      assert.equal(await page.getByTestId('usage-terms-gate').count(), 0, path);
    }
  } finally {
    await fresh.close();
  }
});

test('the decrypt tool downloads from the help page; a failed save says so until the button is pressed again', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/pomoc`);
  const button = page.getByTestId('manual-download-decrypt-tool');
  const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
  assert.equal(download.suggestedFilename(), 'vexilor-decrypt.html');
  assert.match(readFileSync(await download.path(), 'utf8'), /^<!doctype html>/);
  assert.equal(await page.getByTestId('file-save-error').count(), 0);

  await page.evaluate(() => {
    globalThis.__createObjectURL = URL.createObjectURL;
    URL.createObjectURL = () => {
      throw new Error('disk full');
    };
  });
  await button.click();
  assert.equal(await page.getByTestId('file-save-error').textContent(), 'Nie udało się zapisać pliku. Spróbuj ponownie.');
  await page.screenshot({ path: `${SHOTS}public-manual-save-error.png` });
  await page.evaluate(() => (URL.createObjectURL = globalThis.__createObjectURL));
  await Promise.all([page.waitForEvent('download'), button.click()]);
  assert.equal(await page.getByTestId('file-save-error').count(), 0);
});

test('in the desktop shell the privacy page and the backup topic say the data lives in a file in the application folder', async () => {
  const page = await browser.context.newPage();
  await page.addInitScript(() => (globalThis.__VEXILOR_NATIVE__ = true));
  await page.goto(`${server.url}/prywatnosc`);
  assert.match(
    await page.getByTestId('privacy-page').textContent(),
    /są zapisane tylko w pliku w folderze aplikacji, na tym urządzeniu\./,
  );
  await page.getByTestId('public-nav-manual').click();
  assert.match(
    await page.getByTestId('manual-section-backup').locator('p').first().textContent(),
    /^Dane są tylko w pliku w folderze aplikacji na tym urządzeniu\./,
  );
});
