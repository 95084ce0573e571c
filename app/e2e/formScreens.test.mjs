import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, afterEach, before, test } from 'node:test';
import { startBrowser, startServer, waitForApp } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const PHONE = { width: 390, height: 844 };
const DESKTOP = { width: 1366, height: 800 };
let server;
let browser;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  server = await startServer();
  browser = await startBrowser();
});
afterEach(async () => {
  await Promise.all(browser.context.pages().map((p) => p.close()));
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(path) {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}${path}`);
  await waitForApp(page);
  return page;
}

async function shoot(page, name) {
  for (const [size, suffix] of [
    [DESKTOP, 'desktop'],
    [PHONE, 'phone'],
  ]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    await page.screenshot({ path: `${SHOTS}${name}-${suffix}.png` });
  }
}

test('the account dialog drops a field message once the field is valid, before the next save', async () => {
  const page = await open('/settings/konta');
  await page.getByTestId('account-row').first().waitFor();
  await page.getByRole('button', { name: 'Dodaj konto' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Podaj nazwę konta').waitFor();
  await dialog.getByLabel('Nazwa *').fill('Maklerskie');
  // The institution is still empty: its message is the one that stays.
  await dialog.getByText('Podaj nazwę instytucji').waitFor();
  assert.equal(await dialog.getByText('Podaj nazwę konta').count(), 0);
  await dialog.getByLabel('Instytucja *').fill('Dom maklerski');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"] [role="alert"]'));

  // A limit refused by the save (zero) keeps its message while it is wrong and drops it once it reads.
  await dialog.getByLabel('Typ *').selectOption('IKE');
  await dialog.getByLabel(/^Limit wpłat IKE na/).fill('0');
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Limit musi być większy od zera').first().waitFor();
  await dialog.getByLabel(/^Limit wpłat IKE na/).fill('0,00');
  assert.ok((await dialog.getByText('Limit musi być większy od zera').count()) > 0);
  await dialog.getByLabel(/^Limit wpłat IKE na/).fill('26 019,50');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"] .text-destructive'));
  await shoot(page, 'account-dialog');
  await page.setViewportSize(DESKTOP);
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.waitFor({ state: 'detached' });
  const limit = await page.evaluate(() => {
    const auto = globalThis.__vexilorAutomation;
    return auto.getRelataDb().select(auto.schema.retirementLimits, { kind: 'IKE' })[0]?.amount;
  });
  assert.equal(Number(limit), 26019.5);

  // The sub-portfolio dialog does the same with its name.
  await page.getByRole('button', { name: 'Dodaj sub-portfel' }).click();
  await dialog.getByRole('button', { name: 'Zapisz' }).click();
  await dialog.getByText('Podaj nazwę sub-portfela').waitFor();
  await dialog.getByLabel('Nazwa *').fill('Emerytura');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"] .text-destructive'));
});

test('the asset dialog fits a phone, and a PLN asset names PLN once when no cash account takes its dividend', async () => {
  const page = await open('/portfolio');
  await page.evaluate(async () => {
    const auto = globalThis.__vexilorAutomation;
    await auto.relataMutate((db) => {
      const account = db.select(auto.schema.accounts).find((a) => a.name === 'Ogólne');
      const asset = db.insert(auto.schema.assets, { ticker: 'ZZZ', name: 'Spółka Zet', type: 'STOCK', metadata: { currency: 'PLN' } });
      for (const quantity of [10, 5])
        db.insert(auto.schema.transactions, {
          assetId: asset.id, accountId: account.id, type: 'BUY', date: Date.UTC(2025, 0, 2), quantity, price: 100,
          currency: 'PLN', fxRate: 1, fee: 0,
        });
    });
  });
  await page.setViewportSize(PHONE);
  await page.getByRole('button', { name: 'Edytuj parametry ZZZ' }).click();
  const hub = page.getByTestId('asset-hub');
  await hub.waitFor();
  const fits = () => hub.evaluate((el) => el.scrollWidth <= el.clientWidth + 1);
  assert.equal(await fits(), true, 'settings tab');
  await hub.getByRole('button', { name: 'Dywidenda', exact: true }).click();
  await hub.getByText('Brak konta gotówkowego w PLN — dodaj je w zakładce Konta.').waitFor();
  await hub.getByRole('tab', { name: 'Historia' }).click();
  await hub.getByTestId('hub-history-row').first().waitFor();
  assert.equal(await fits(), true, 'history tab');
  // Every button of the history can be reached without sideways scrolling.
  for (const button of await hub.getByTestId('hub-history').getByRole('button').all()) {
    const box = await button.boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= PHONE.width, 'a history button lies within the screen');
  }
  await page.screenshot({ path: `${SHOTS}asset-hub-history-phone.png` });
  await hub.getByRole('tab', { name: 'Stan posiadania' }).click();
  assert.equal(await fits(), true, 'inventory tab');
  await page.setViewportSize(DESKTOP);
  await hub.getByRole('tab', { name: 'Historia' }).click();
  await page.screenshot({ path: `${SHOTS}asset-hub-history-desktop.png` });
});

test('the demo opens without a price problem and counts every shown price as OK; the limits card keeps the account name whole', async () => {
  const page = await open('/demo');
  await page.getByTestId('demo-bar').waitFor();
  const line = page.getByTestId('price-status-line');
  await line.waitFor();
  await page.getByTestId('retirement-limits-card').waitFor();
  await page.waitForTimeout(500);
  assert.equal(await page.getByText('⚠ problem z cenami').count(), 0);
  await page.setViewportSize(PHONE);
  const name = page.getByTestId('retirement-limits-card').locator('[data-testid^="limit-name-"]').first();
  assert.equal(await name.evaluate((el) => el.scrollWidth <= el.clientWidth + 1 && getComputedStyle(el).textOverflow !== 'ellipsis'), true);
  assert.equal(await name.textContent(), 'DEMO IKE');
  await page.getByTestId('retirement-limits-card').screenshot({ path: `${SHOTS}limits-card-phone.png` });
  await page.setViewportSize(DESKTOP);
  await page.screenshot({ path: `${SHOTS}demo-dashboard-desktop.png` });

  await page.evaluate(() => {
    history.pushState(null, '', '/demo/settings/ceny/stan');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await page.getByText('Ceny OK').first().waitFor();
  const counts = await page.locator('main').innerText();
  assert.match(counts, /Ceny OK:?\s*9/);
  assert.match(counts, /Brak ceny:?\s*0/);
  await shoot(page, 'demo-price-status');
});
