// The longest main-thread task (the browser's long-task records) of each user action in the built page,
// in Debian's Chromium, on the returns benchmark's portfolio stored as a returning user's image (20 years,
// 10,000 transactions, 60 assets in five accounts, terms accepted): each route opened inside the page,
// then sorting, the asset dialog of an asset with a long history and its tabs, typing and saving a
// purchase, and the cash ledger's account choice, filter, edit and deletion. Prints "!!" beside an
// action whose longest task passed 200 ms. ONLY=<regex> runs the matching actions; EXTRA=<module> adds
// the actions of that module's default export ({ page, action, go, quiet }).
// Usage: node scripts/screens-longtask-probe.mjs [image.db]
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { startBrowser, startServer, waitForApp } from '../app/e2e/harness.mjs';
import { loadWasmCore } from './wasm-core.mjs';

const root = resolve(import.meta.dirname, '..');
const only = process.env.ONLY ? new RegExp(process.env.ONLY) : null;
async function returningUsersImage(path) {
  const core = await loadWasmCore();
  core.open(readFileSync(path));
  const now = Date.now();
  core.call('db.migrate', {});
  core.call('db.seedAssets', { now });
  core.call('db.ensureDefaultAccount', { now });
  core.call('usage.acceptTerms', { now });
  const { ptr, len } = core.take(core.m._vx_export());
  const image = Buffer.from(core.m.HEAPU8.subarray(ptr, ptr + len));
  core.m._vx_release_export();
  return image;
}
const image = await returningUsersImage(process.argv[2] ?? resolve(root, 'build/returns.db'));
const server = await startServer();
const browser = await startBrowser();
const IMAGE_URL = '/__bench/portfolio.db';
await browser.context.route(`**${IMAGE_URL}`, (route) => route.fulfill({ body: image, contentType: 'application/octet-stream' }));
const boot = await browser.context.newPage();
await boot.goto(`${server.url}/pomoc`);
await boot.evaluate(async (url) => {
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const dir = await navigator.storage.getDirectory();
  const stream = await (await dir.getFileHandle('vexilor.db', { create: true })).createWritable();
  await stream.write(bytes);
  await stream.close();
}, IMAGE_URL);
await boot.close();

await browser.context.addInitScript(() => {
  globalThis.__lt = [];
  new PerformanceObserver((l) => globalThis.__lt.push(...l.getEntries().map((e) => ({ s: e.startTime, d: e.duration })))).observe({ type: 'longtask', buffered: true });
});
const page = await browser.context.newPage();
page.on('pageerror', (e) => console.log('pageerror', String(e)));
await page.goto(`${server.url}/`);
await waitForApp(page);
await page.waitForSelector('[data-testid="net-worth-value"]', { timeout: 60000 });

async function quiet(ms = 1000) {
  await page.evaluate(
    (q) =>
      new Promise((done) => {
        const began = performance.now();
        const check = () => {
          const now = performance.now();
          const last = Math.max(0, ...globalThis.__lt.map((t) => t.s + t.d));
          if (now - last >= q || now - began > 60000) done();
          else setTimeout(check, 100);
        };
        setTimeout(check, 200);
      }),
    ms,
  );
}
await quiet(1500);
const results = [];
async function action(name, run) {
  if (only && !only.test(name)) return;
  await quiet(700);
  const start = await page.evaluate(() => performance.now());
  try {
    await run();
  } catch (e) {
    console.log(`  ${name}: FAILED ${String(e).split('\n')[0]}`);
  }
  await quiet(1000);
  const tasks = await page.evaluate((s) => globalThis.__lt.filter((t) => t.s >= s - 5), start);
  const max = Math.max(0, ...tasks.map((t) => t.d));
  results.push({ name, max, n: tasks.length });
  console.log(`${max > 200 ? '!!' : '  '} ${name}: longest ${max.toFixed(0)} ms (${tasks.length} long tasks, ${tasks.map((t) => t.d.toFixed(0)).join(' ')})`);
}
const go = (path) => page.evaluate((p) => {
  history.pushState({}, '', p);
  dispatchEvent(new PopStateEvent('popstate'));
}, path);

const routes = ['/portfolio', '/portfolio/gotowka', '/portfolio/struktura', '/dividends', '/rebalancing', '/settings', '/settings/konta', '/settings/ceny', '/settings/dane', '/settings/wyglad', '/settings/konserwacja', '/settings/o-vexiloru', '/settings/network-log', '/settings/ceny/stan', '/debug', '/'];
for (const r of routes) await action(`open ${r}`, () => go(r));

async function userActions({ page, action, go }) {
  const T = 'T005';
  await go('/portfolio');
  await page.getByLabel('Sortuj').waitFor({ timeout: 30000 });
  const sort = page.getByLabel('Sortuj');
  const options = await sort.locator('option').evaluateAll((os) => os.map((o) => o.value));
  for (const v of options.slice(0, 3)) await action(`portfolio sort ${v}`, () => sort.selectOption(v));
  const filters = page.getByRole('group', { name: /Filtr/ }).getByRole('button');
  if (await filters.count()) await action('portfolio filter click', () => filters.first().click());
  if (await filters.count()) await action('portfolio filter unclick', () => filters.first().click());
  await action('hub open', async () => {
    await page.getByRole('button', { name: `Edytuj parametry ${T}` }).click();
    await page.getByTestId('asset-hub').waitFor();
  });
  const hub = page.getByTestId('asset-hub');
  await action('hub tab Historia', () => hub.getByRole('tab', { name: 'Historia' }).click());
  await action('hub tab Stan posiadania', () => hub.getByRole('tab', { name: 'Stan posiadania' }).click());
  await action('hub tab back to settings', () => hub.getByRole('tab', { name: 'Ustawienia' }).click());
  await action('hub Kup opens', () => hub.getByRole('button', { name: 'Kup', exact: true }).click());
  await action('hub type quantity', () => hub.locator('#quick-quantity').pressSequentially('12', { delay: 50 }));
  await action('hub type price', () => hub.locator('#quick-price').pressSequentially('101,5', { delay: 50 }));
  await action('hub save purchase', () => hub.getByRole('button', { name: /^Zapisz/ }).first().click());
  if (await hub.isVisible()) {
    await action('hub tab Historia 2', () => hub.getByRole('tab', { name: 'Historia' }).click());
    const row = hub.getByTestId('hub-history-row').filter({ hasText: 'BUY' }).first();
    await action('hub history edit opens', () => row.getByRole('button', { name: 'Edytuj' }).click());
    await action('hub history edit save', async () => {
      const form = hub.getByTestId('hub-edit');
      await form.locator('#edit-qty').fill('3');
      await form.getByRole('button', { name: 'Zapisz', exact: true }).click();
    });
    const sell = hub.getByTestId('hub-history-row').filter({ hasText: 'SELL' }).first();
    await action('hub history delete ask', () => sell.getByRole('button', { name: 'Usuń' }).click());
    await action('hub history delete confirm', () => page.getByRole('alertdialog').getByRole('button', { name: 'Usuń' }).click());
    await action('hub close', () => page.keyboard.press('Escape'));
  }
  await go('/portfolio/gotowka');
  await page.waitForSelector('[data-testid="cash-ledger-rows"]', { timeout: 30000 });
  const click = (sel) => page.evaluate((s) => document.querySelector(s).click(), sel);
  await action('ledger account acc-pln', () => page.locator('#ledger-account').selectOption('acc-pln'));
  await action('ledger all accounts', () => page.locator('#ledger-account').selectOption(''));
  const box = '[data-testid="screen-cash-ledger"] input[type="checkbox"]';
  await action('ledger only income on', () => click(box));
  await action('ledger only income off', () => click(box));
  await action('ledger edit opens', () => click('[data-action="edit"]'));
  await action('ledger edit type amount', () => page.getByTestId('cash-operation-form').locator('input').nth(0).pressSequentially('7', { delay: 50 }));
  await action('ledger edit save', () => page.getByTestId('cash-operation-form').getByRole('button', { name: 'Zapisz zmiany' }).click());
  await action('ledger delete ask', () => click('[data-action="delete"]'));
  await action('ledger delete confirm', () => page.evaluate(() => [...document.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent === 'Usuń').click()));
  await go('/dividends');
  await new Promise((r) => setTimeout(r, 1500));
  const selects = page.locator('main select, [data-testid="screen-dividends"] select');
  const n = await selects.count();
  for (let i = 0; i < Math.min(n, 3); i++) {
    const vals = await selects.nth(i).locator('option').evaluateAll((os) => os.map((o) => o.value));
    if (vals.length > 1) await action(`dividends select ${i} -> ${vals[1]}`, () => selects.nth(i).selectOption(vals[1]));
  }
}

await userActions({ page, action, go, quiet });
const extra = process.env.EXTRA ? await import(resolve(process.env.EXTRA)) : null;
if (extra) await extra.default({ page, action, go, quiet });

console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}, ${cpus().length} cores`);
await page.close();
await browser.close();
await server.close();
