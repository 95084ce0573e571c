// A narrow window: 320 px wide, the width of a small phone and of a desktop window zoomed to 400%, where
// nothing may need scrolling sideways to be read or pressed.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { shareBrowser, waitForApp } from './harness.mjs';

let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

const DAY_MS = 86_400_000;

/**
 * Where something leaves the window or the box that clips it: the page scrolling sideways, a control
 * not wholly inside what shows it, a text cut short by its box, and a text running past its own box.
 * A box that scrolls sideways on purpose (a wide table) is left alone, with what is inside it.
 */
const outOfReach = (page) =>
  page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const scrolls = (e) => e.closest('.overflow-x-auto, .overflow-auto') !== null;
    const shownBetween = (e) => {
      let [left, right] = [0, width];
      for (let box = e.parentElement; box && box !== document.documentElement; box = box.parentElement) {
        if (getComputedStyle(box).overflowX === 'visible' && !getComputedStyle(box).contentVisibility.includes('auto')) continue;
        const edges = box.getBoundingClientRect();
        [left, right] = [Math.max(left, edges.left), Math.min(right, edges.right)];
      }
      return [left, right];
    };
    const found = [];
    for (const e of document.querySelectorAll('main *')) {
      const edges = e.getBoundingClientRect();
      if (edges.width === 0 || e.clientWidth <= 1 || scrolls(e)) continue;
      const [left, right] = shownBetween(e);
      const control = e.matches('button, a, input, select');
      if (control && (edges.left < left - 1 || edges.right > right + 1)) found.push(`${e.textContent.trim()} cut off`);
      else if (getComputedStyle(e).overflowX !== 'visible' && e.scrollWidth > e.clientWidth + 1) found.push(`${e.textContent.trim()} cut short`);
      else if (getComputedStyle(e).overflowX === 'visible' && e.scrollWidth > e.clientWidth + 1 && e.children.length === 0)
        found.push(`${e.textContent.trim()} runs past its box`);
    }
    if (document.documentElement.scrollWidth > width) found.push('the page scrolls sideways');
    return found;
  });

// The Polish format joins the groups of digits and the currency with no-break blanks, so an amount is
// one word as wide as its figures.
test('at 320 px wide amounts of millions and beyond, and the names beside them, stay whole inside their boxes, and the buttons beside them in reach', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 320, height: 640 });
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  await page.evaluate(async (dayMs) => {
    const a = globalThis.__vexilorAutomation;
    const s = a.schema;
    const now = Date.now();
    await a.relataMutate((db) => {
      db.insert(s.accounts, { id: 'acc-big', name: 'Konto', institution: 'Bank', type: 'REGULAR' });
      db.insert(s.assets, { id: 'as-big', ticker: 'PKN', name: 'Orlen', type: 'STOCK', metadata: { currency: 'PLN' } });
      const tx = (id, assetId, type, daysAgo, quantity, price) =>
        db.insert(s.transactions, { id, assetId, accountId: 'acc-big', type, date: now - daysAgo * dayMs, quantity, price, currency: 'PLN', fee: 0, fxRate: 1 });
      // A deposit of a million and a quarter, then a fortune at the edge of what is stored exactly.
      tx('t-dep-small', '', 'DEPOSIT', 40, 1, 1_234_567.12);
      tx('t-dep-big', '', 'DEPOSIT', 30, 1, 1e15);
      tx('t-buy', 'as-big', 'BUY', 20, 1000, 5e11);
      tx('t-div', 'as-big', 'DIVIDEND', 10, 1000, 5e10);
      db.insert(s.marketCache, { ticker: 'PKN', price: 1e12, currency: 'PLN', timestamp: now, asOfDate: new Date(now).toISOString().slice(0, 10), source: 'manual' });
    });
    await a.flushSave();
  }, DAY_MS);

  const found = [];
  for (const [path, testId] of [
    ['/', 'net-worth-value'],
    ['/portfolio', 'portfolio-total'],
    ['/portfolio/struktura', 'allocation-share'],
    ['/portfolio/gotowka', 'cash-ledger-balance'],
    ['/dividends', 'dividends-projection-total'],
  ]) {
    await page.goto(`${server.url}${path}`);
    await waitForApp(page);
    await page.getByTestId(testId).first().waitFor();
    found.push(...(await outOfReach(page)).map((what) => `${path}: ${what}`));
  }
  assert.deepEqual(found, []);
});

test('at 320 px wide every tab list fits its box: the returns periods, the quick add and the asset dialog', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 320, height: 640 });
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    const s = a.schema;
    await a.relataMutate((db) => {
      db.insert(s.assets, { id: 'as-tabs', ticker: 'KGH', name: 'KGHM', type: 'STOCK', metadata: { currency: 'PLN' } });
      db.insert(s.transactions, { id: 't-tabs', assetId: 'as-tabs', accountId: db.first(s.accounts, {}).id, type: 'BUY', date: Date.now(), quantity: 10, price: 150, currency: 'PLN', fee: 0, fxRate: 1 });
    });
  });
  /** Each tab list whose tabs run past its edge, with the tabs' labels. */
  const overfull = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('[role=tablist]')]
        .filter((list) => {
          const edges = list.getBoundingClientRect();
          const past = [...list.children].some((tab) => tab.getBoundingClientRect().right > edges.right + 1);
          return past || list.scrollWidth > list.clientWidth + 1 || list.closest('[role=dialog]')?.scrollWidth > list.closest('[role=dialog]')?.clientWidth;
        })
        .map((list) => list.textContent),
    );
  const found = [];
  await page.getByRole('button', { name: 'Dodaj aktywa' }).click();
  await page.getByRole('tab', { name: 'Wpis ręczny' }).waitFor();
  found.push(...(await overfull()));
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  await page.getByRole('tab', { name: 'Od początku' }).waitFor();
  found.push(...(await overfull()));
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page);
  await page.getByRole('button', { name: 'Edytuj parametry KGH' }).click();
  await page.getByRole('tab', { name: 'Stan posiadania' }).waitFor();
  found.push(...(await overfull()));
  assert.deepEqual(found, []);
});
