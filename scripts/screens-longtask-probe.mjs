// The longest main-thread task (the browser's long-task records) of each user action in the built page,
// in Debian's Chromium, on the returns benchmark's portfolio stored as a returning user's image (20 years,
// 10,000 transactions, 60 assets in five accounts, terms accepted): each route opened inside the page,
// then sorting, the asset dialog of an asset with a long history and its tabs, typing and saving a
// purchase, the cash ledger's account choice, filter, a dialog opened and closed, edit and deletion, the
// rebalancing session with a target moved, the structure view's sub-portfolio scope, the quick-add
// search and the longest history's edit and deletion. Prints "!!" beside an action whose longest task
// passed 200 ms. ONLY=<regex> runs the matching actions; EXTRA=<module> adds the actions of that
// module's default export ({ page, action, go, quiet }).
// Usage: node scripts/screens-longtask-probe.mjs [image.db]
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { startBrowser, startServer, storeLargeImage, waitForApp } from '../app/e2e/harness.mjs';
import { returningUsersImage } from './wasm-core.mjs';

const root = resolve(import.meta.dirname, '..');
const only = process.env.ONLY ? new RegExp(process.env.ONLY) : null;
const image = await returningUsersImage(process.argv[2] ?? resolve(root, 'build/returns.db'));
const server = await startServer();
const browser = await startBrowser();
await storeLargeImage(browser.context, server.url, image);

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
const profile = process.env.PROFILE ? new RegExp(process.env.PROFILE) : null;
/** PROFILE=<regex>: the functions taking the most time of a matching action, by own time and in total. */
function printProfile(name, { nodes, samples, timeDeltas }) {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const own = new Map();
  const total = new Map();
  const label = (n) => `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber + 1}`;
  samples.forEach((id, i) => {
    const dt = (timeDeltas[i] ?? 0) / 1000;
    own.set(label(byId.get(id)), (own.get(label(byId.get(id))) ?? 0) + dt);
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const l = label(byId.get(at));
      if (!seen.has(l)) total.set(l, (total.get(l) ?? 0) + dt);
      seen.add(l);
    }
  });
  const top = (m) => [...m].filter(([l]) => !/^\((idle|program|root|anon\) :0)/.test(l)).sort((a, b) => b[1] - a[1]).slice(0, 25);
  console.log(`  profile of ${name}, own time:`);
  for (const [l, t] of top(own)) console.log(`    ${t.toFixed(0).padStart(6)} ms ${l}`);
  console.log(`  total time:`);
  for (const [l, t] of top(total)) console.log(`    ${t.toFixed(0).padStart(6)} ms ${l}`);
}
async function action(name, run) {
  if (only && !only.test(name)) return;
  await quiet(700);
  const start = await page.evaluate(() => performance.now());
  const cdp = profile?.test(name) ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  try {
    await run();
  } catch (e) {
    console.log(`  ${name}: FAILED ${String(e).split('\n')[0]}`);
  }
  await quiet(1000);
  if (cdp) printProfile(name, (await cdp.send('Profiler.stop')).profile);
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
  await action('ledger delete ask, to cancel', () => click('[data-action="delete"]'));
  await action('ledger delete cancel', () => page.keyboard.press('Escape'));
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

/**
 * The rebalancing session with a strategy covering every held asset, the structure view's sub-portfolio
 * scope, the quick-add search typed letter by letter, and the history tab of the asset with the most
 * transactions with one row edited and one deleted. The strategy and the sub-portfolio are stored first
 * through the automation handle.
 */
async function laterActions({ page, action, go }) {
  const most = await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    const s = a.schema;
    const db = a.getRelataDb();
    const count = new Map();
    for (const t of db.select(s.transactions)) count.set(t.assetId, (count.get(t.assetId) ?? 0) + 1);
    const held = db.select(s.assets).filter((x) => count.has(x.id));
    const accounts = db.select(s.accounts);
    const top = held.reduce((b, x) => (count.get(x.id) > count.get(b.id) ? x : b), held[0]);
    await a.relataMutate((w) => {
      if (!db.first(s.rebalancingStrategies, { id: 'probe-st' })) {
        w.insert(s.rebalancingStrategies, { id: 'probe-st', name: 'Probe', isActive: 1 });
        const ones = held.length * 2 - 100;
        held.forEach((x, i) =>
          w.insert(s.rebalancingTargets, { strategyId: 'probe-st', ticker: x.ticker, targetPct: String(i < ones ? 1 : 2), displayOrder: i }),
        );
        for (const acc of accounts) for (const x of held) w.insert(s.rebalancingAvailability, { accountId: acc.id, ticker: x.ticker });
      }
      if (!db.first(s.subPortfolios, { id: 'probe-sp' })) {
        w.insert(s.subPortfolios, { id: 'probe-sp', name: 'Probe część' });
        held.slice(0, 20).forEach((x) => w.update(s.assets, { id: x.id }, { subPortfolioId: 'probe-sp' }));
      }
    });
    await a.flushSave();
    return { ticker: top.ticker, n: count.get(top.id), held: held.length };
  });
  console.log(`  (most transactions: ${most.ticker}, ${most.n}; ${most.held} held assets)`);

  await action('rebalancing open', async () => {
    await go('/rebalancing');
    await page.getByTestId('rebalancing-session').waitFor({ timeout: 30000 });
  });
  const session = page.getByTestId('rebalancing-session');
  await action('rebalancing type top-up', () => session.locator('#rebalancing-doplata').pressSequentially('5000', { delay: 50 }));
  await action('rebalancing type min trade', () => session.locator('#rebalancing-min-trade').pressSequentially('1', { delay: 50 }));
  await action('rebalancing Oblicz', async () => {
    await session.getByRole('button', { name: 'Oblicz' }).click();
    await page.getByTestId('rebalancing-summary').waitFor({ timeout: 30000 });
  });
  // A target moved down the list and back: each a write, after which the session is computed again.
  const targets = page.getByTestId('target-row');
  await action('rebalancing target moved down', () => targets.first().getByRole('button', { name: /w dół$/ }).click());
  await action('rebalancing target moved back up', () => targets.nth(1).getByRole('button', { name: /w górę$/ }).click());

  await action('structure open', async () => {
    await go('/portfolio?widok=struktura');
    await page.getByTestId('portfolio-structure').waitFor({ timeout: 30000 });
  });
  await action('structure scope sub-portfolio', () => page.getByRole('button', { name: 'Probe część' }).click());
  await action('structure scope whole', () => page.getByTestId('portfolio-structure').locator('[aria-pressed]').first().click());
  await go('/portfolio');
  await page.getByLabel('Sortuj').waitFor({ timeout: 30000 });
  await action('quick add opens', () => page.locator('[data-panel="add"]').click());
  const search = page.locator('[data-testid="screen-portfolio"] input').first();
  await action('quick add type search', () => search.pressSequentially('T01', { delay: 80 }));

  await action('hub open most', async () => {
    await page.getByRole('button', { name: `Edytuj parametry ${most.ticker}` }).click();
    await page.getByTestId('asset-hub').waitFor();
  });
  const hub = page.getByTestId('asset-hub');
  await action('hub most tab Historia', () => hub.getByRole('tab', { name: 'Historia' }).click());
  const row = hub.getByTestId('hub-history-row').filter({ hasText: 'BUY' }).first();
  await action('hub most edit opens', () => row.getByRole('button', { name: 'Edytuj' }).click());
  await action('hub most edit type', () => hub.getByTestId('hub-edit').locator('#edit-qty').pressSequentially('1', { delay: 50 }));
  await action('hub most edit save', () => hub.getByTestId('hub-edit').getByRole('button', { name: 'Zapisz', exact: true }).click());
  const last = hub.getByTestId('hub-history-row').last();
  await action('hub most delete ask', () => last.getByRole('button', { name: 'Usuń' }).click());
  await action('hub most delete confirm', () => page.getByRole('alertdialog').getByRole('button', { name: 'Usuń' }).click());
  await action('hub most close', () => page.keyboard.press('Escape'));
}

await userActions({ page, action, go, quiet });
await laterActions({ page, action, go, quiet });
const extra = process.env.EXTRA ? await import(resolve(process.env.EXTRA)) : null;
if (extra) await extra.default({ page, action, go, quiet });

console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}, ${cpus().length} cores`);
await page.close();
await browser.close();
await server.close();
