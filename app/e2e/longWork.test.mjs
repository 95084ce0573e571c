import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { backupText, csvText } from '../../scripts/bench-inputs.mjs';
import { PAINT_PROBE, paintedTexts as painted, startBrowser, startServer, waitForApp } from './harness.mjs';

let server;
const files = mkdtempSync(join(tmpdir(), 'vexilor-long-'));

before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.close();
  rmSync(files, { recursive: true, force: true });
});

const count = (page, table) =>
  page.evaluate((name) => {
    const a = globalThis.__vexilorAutomation;
    return a.getRelataDb().count(a.schema[name]);
  }, table);
const setting = (page, key) =>
  page.evaluate((name) => {
    const a = globalThis.__vexilorAutomation;
    return a.getRelataDb().first(a.schema.appSettings, { key: name })?.value ?? null;
  }, key);

test('long work: a large file is analysed, imported, restored and exported again while the page paints its progress', async () => {
  const csv = join(files, 'transakcje.csv');
  writeFileSync(csv, csvText(3_000_000));
  const browser = await startBrowser();
  try {
    await browser.context.addInitScript(PAINT_PROBE, [
      'Analizowanie…',
      'Importowanie…',
      'Przywracanie…',
      'Tworzenie kopii…',
      'Eksportowanie…',
    ]);
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    const input = page.getByTestId('import-file-input');

    await input.setInputFiles(csv);
    const preview = page.getByTestId('csv-preview');
    await preview.waitFor({ timeout: 120_000 });
    assert.equal((await painted(page))['Analizowanie…'], true);
    const rows = Number(await preview.locator('span.text-lg').first().innerText());
    assert.ok(rows > 30_000, `rows: ${rows}`);

    // A write the page makes while the import runs waits for it, and is not lost when the imported
    // database takes the page's place.
    await page.getByTestId('csv-append').click();
    await page.evaluate(() => {
      const a = globalThis.__vexilorAutomation;
      globalThis.__sideWrite = a.relataMutate((db) =>
        db.insert(a.schema.appSettings, { key: 'probe_during_import', value: 'zapisane' }),
      );
    });
    await page.getByTestId('import-notice').getByText('Zaimportowano', { exact: false }).waitFor({ timeout: 180_000 });
    await page.evaluate(() => globalThis.__sideWrite);
    assert.equal((await painted(page))['Importowanie…'], true);
    const imported = await page.evaluate(() => {
      const a = globalThis.__vexilorAutomation;
      return a.getRelataDb().select(a.schema.transactions).filter((t) => t.type === 'BUY' || t.type === 'SELL').length;
    });
    assert.equal(imported, rows);
    assert.equal(await setting(page, 'probe_during_import'), 'zapisane');

    // A backup: checked, then restored in place of all of it.
    const base = JSON.parse(
      await page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().call('backup.build', { now: Date.now() }).text),
    );
    const backup = join(files, 'kopia.json');
    const text = backupText(base, 4_000_000, Date.now());
    writeFileSync(backup, text);
    await input.setInputFiles(backup);
    await page.getByRole('button', { name: 'Tak, przywróć kopię' }).click();
    await page.getByText('Kopia zapasowa została pomyślnie przywrócona.').waitFor({ timeout: 180_000 });
    assert.equal((await painted(page))['Przywracanie…'], true);
    assert.equal(await count(page, 'transactions'), JSON.parse(text).data.transactions.length);

    // The same database saved as a backup and as a transactions file: both are written beside the
    // page, which paints their progress meanwhile (it was held until the file was made).
    const transactions = JSON.parse(text).data.transactions.length;
    const saved = async (click) => {
      const [file] = await Promise.all([page.waitForEvent('download', { timeout: 180_000 }), click()]);
      const path = join(files, file.suggestedFilename());
      await file.saveAs(path);
      return readFileSync(path, 'utf8');
    };
    await page.getByTestId('export-json').click();
    const exported = await saved(() => page.getByTestId('backup-export-submit').click());
    assert.equal(JSON.parse(exported).data.transactions.length, transactions);
    assert.equal((await painted(page))['Tworzenie kopii…'], true);
    const exportedCsv = await saved(() => page.getByTestId('export-csv').click());
    assert.ok(exportedCsv.startsWith('\uFEFFData;Ticker;'));
    assert.equal(exportedCsv.split('\n').length, transactions + 1);
    assert.equal((await painted(page))['Eksportowanie…'], true);

    // What the page saved is the restored database: a reload reads it back.
    await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
    await page.reload();
    await waitForApp(page);
    assert.equal(await count(page, 'transactions'), JSON.parse(text).data.transactions.length);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

test('clearing the database while an import runs leaves it cleared', async () => {
  const csv = join(files, 'transakcje-do-czyszczenia.csv');
  writeFileSync(csv, csvText(3_000_000));
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    await page.evaluate(async () => {
      const a = globalThis.__vexilorAutomation;
      await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Sprzed czyszczenia' }));
      await a.flushSave();
    });
    await page.getByTestId('import-file-input').setInputFiles(csv);
    await page.getByTestId('csv-preview').waitFor({ timeout: 120_000 });
    // The import runs on while the user goes on to the maintenance section and clears everything (done
    // in the page, as quickly as a user could not, so that the import is surely still running).
    const reloaded = page.waitForEvent('load', { timeout: 180_000 });
    const landedFirst = await page.evaluate(async () => {
      const shown = async (find) => {
        for (;;) {
          const element = find();
          if (element) return element;
          await new Promise((resolve) => setTimeout(resolve, 5));
        }
      };
      const byText = (text) => () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
      document.querySelector('[data-testid="csv-append"]').click();
      (await shown(() => document.querySelector('[data-testid="screen-settings-dane"] a[href="/settings"]'))).click();
      (await shown(() => document.querySelector('a[href="/settings/konserwacja"]'))).click();
      (await shown(byText('Wyczyść całą bazę danych'))).click();
      (await shown(byText('Tak, wyczyść wszystko'))).click();
      const a = globalThis.__vexilorAutomation;
      return a.getRelataDb().count(a.schema.transactions) > 0;
    });
    assert.equal(landedFirst, false, 'the import ended before the clearing began');
    await reloaded;
    await waitForApp(page);
    assert.equal(await count(page, 'subPortfolios'), 0);
    assert.equal(await count(page, 'transactions'), 0);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

test('a second file dropped while the first is analysed is left alone: one dialog opens, the first file’s', async () => {
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/settings/dane`);
    await waitForApp(page);
    const backup = await page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().call('backup.build', { now: Date.now() }).text);
    const opened = await page.evaluate(
      async ({ csv, backup }) => {
        const zone = document.querySelector('[data-testid="import-drop-zone"]');
        const drop = (name, type, text) => {
          const files = new DataTransfer();
          files.items.add(new File([text], name, { type }));
          zone.dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
        };
        const pick = () => document.querySelector('[data-testid="import-pick"]').textContent;
        const until = async (done) => {
          while (!done()) await new Promise((resolve) => setTimeout(resolve, 5));
        };
        drop('transakcje.csv', 'text/csv', csv);
        await until(() => pick() === 'Analizowanie…');
        drop('kopia.json', 'application/json', backup);
        await until(() => pick() === 'Wybierz plik');
        await new Promise((resolve) => setTimeout(resolve, 300));
        return [...document.querySelectorAll('[role=dialog], [role=alertdialog]')].map((d) => d.getAttribute('data-testid') ?? d.textContent.slice(0, 40));
      },
      { csv: csvText(4_000_000), backup },
    );
    assert.deepEqual(opened, ['csv-preview']);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});
