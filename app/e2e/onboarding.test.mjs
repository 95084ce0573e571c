import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { KEY, startFakeSheets } from '../tests/fakes/sheets-server.mjs';
import { forwardHost, startBrowser, startServer, waitForApp } from './harness.mjs';

// The new user's first steps on the dashboard, against the local stand-in for the spreadsheet service.
const DOCUMENT_HOST = 'docs.google.com';
let server;
let browser;
let sheets;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  sheets = await startFakeSheets();
  await forwardHost(browser.context, DOCUMENT_HOST, sheets.origin);
});
afterEach(async () => {
  await Promise.all(browser.context.pages().map((p) => p.close()));
});
after(async () => {
  await browser?.close();
  await server?.close();
  await sheets?.close();
});

test('connecting a price source from the start card leaves the keyboard on the next step, not on the page body', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  const card = page.getByTestId('guide-start');
  const focusedText = () => page.evaluate(() => document.activeElement?.textContent);
  const dialog = page.getByTestId('price-source-dialog');
  // Closed without connecting: back on the button that opened it.
  await card.getByRole('button', { name: 'Podłącz' }).focus();
  await page.keyboard.press('Enter');
  await dialog.waitFor();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.textContent === 'Podłącz', null, { timeout: 2000 }).catch(() => {});
  assert.equal(await focusedText(), 'Podłącz');

  await page.keyboard.press('Enter');
  await dialog.getByLabel('Link do opublikowanego arkusza').fill(`https://${DOCUMENT_HOST}/spreadsheets/d/e/${KEY}/pubhtml`);
  await dialog.getByRole('button', { name: 'Połącz' }).focus();
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });
  // The connect button went with the step it finished.
  await card.getByText('Źródło cen podłączone.').waitFor();
  assert.equal(await card.getByRole('button', { name: 'Podłącz' }).count(), 0);
  await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
  assert.equal(await focusedText(), 'Dodaj pierwsze aktywo');
});
