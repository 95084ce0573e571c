import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

const SCREENS = ['/', '/portfolio', '/portfolio/gotowka', '/rebalancing', '/dividends', '/settings', '/settings/konta',
  '/settings/ceny', '/settings/dane', '/settings/wyglad', '/settings/konserwacja', '/settings/o-vexiloru',
  '/settings/network-log', '/settings/ceny/stan', '/debug'];

test('the demo runs on its invented portfolio, sends nothing and stores nothing', async () => {
  const page = await browser.context.newPage();
  const outside = [];
  page.on('request', (request) => {
    if (new URL(request.url()).origin !== server.url) outside.push(request.url());
  });
  await page.goto(`${server.url}/demo`);
  await waitForApp(page);
  await page.getByTestId('demo-bar').waitFor();
  assert.equal(await page.getByTestId('usage-terms-gate').count(), 0, 'no terms gate in the demo');

  const summary = await page.evaluate(() => {
    const a = globalThis.__vexilorAutomation;
    const db = a.getRelataDb();
    const tx = db.select(a.schema.transactions);
    return {
      accounts: db.select(a.schema.accounts).map((r) => r.name).sort(),
      buys: tx.filter((t) => t.type === 'BUY').length,
      deposits: tx.filter((t) => t.type === 'DEPOSIT' && t.notes === 'Dopłata do zakupu').length,
    };
  });
  assert.deepEqual(summary, { accounts: ['DEMO IKE', 'DEMO Makler', 'DEMO Ogólne'], buys: 32, deposits: 32 });

  for (const path of SCREENS) {
    await page.evaluate((to) => {
      history.pushState(null, '', `/demo${to === '/' ? '' : to}`);
      dispatchEvent(new PopStateEvent('popstate'));
    }, path);
    await page.waitForTimeout(300);
    assert.equal(await page.locator('#db-critical-error').count(), 0, path);
  }
  await page.evaluate(() => {
    history.pushState(null, '', '/demo/settings/konta');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await page.getByTestId('account-row').filter({ hasText: 'DEMO Makler' }).waitFor();
  await page.screenshot({ path: `${SHOTS}demo-accounts.png`, fullPage: true });

  assert.deepEqual(outside, [], 'no request left the page');
  const stored = await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const files = [];
    for await (const name of root.keys()) files.push(name);
    return { files, local: Object.keys(localStorage).filter((k) => k !== 'vexilor-theme') };
  });
  assert.deepEqual(stored, { files: [], local: [] });
});
