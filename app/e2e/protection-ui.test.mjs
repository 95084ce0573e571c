import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS, readStoredImage, startBrowser, startServer, waitForApp, writeStoredImage } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
const DECRYPT_PAGE = resolve(import.meta.dirname, '../../dist-app/vexilor-decrypt.html');
const AXE = resolve(import.meta.dirname, '../node_modules/axe-core/axe.min.js');
const MAGIC = [...'VEXILOR'].map((c) => c.charCodeAt(0)).concat(0);
const FIRST = 'Pierwsze hasło główne 2024';
const SECOND = 'Drugie hasło po odzyskaniu';
const THIRD = 'Trzecie hasło — zmienione ✓';

let server;
const work = mkdtempSync(join(tmpdir(), 'vexilor-protection-ui-'));
/** The encrypted backup saved while switching protection off, read later by the decrypt page. */
let encryptedBackupPath = null;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  server = await startServer();
});
after(async () => {
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

const names = (page) =>
  page.evaluate(() => {
    const a = globalThis.__vexilorAutomation;
    return a.getRelataDb().select(a.schema.subPortfolios).map((p) => p.name);
  });

/** Clicks and waits for the download it starts; answers the downloaded file's path and name. */
async function download(page, click) {
  const [file] = await Promise.all([page.waitForEvent('download'), click()]);
  const path = join(work, file.suggestedFilename());
  await file.saveAs(path);
  return { path, name: file.suggestedFilename() };
}

async function lock(page) {
  await page.getByRole('button', { name: 'Zablokuj' }).click();
  await page.getByTestId('unlock-screen').waitFor();
}

async function openSecurity(page) {
  await page.goto(`${server.url}/settings/dane`);
  await waitForApp(page);
  await page.getByTestId('security-section').waitFor();
}

/** Moves inside the running application, without a reload (which would lock a protected one). */
async function navigate(page, path) {
  await page.evaluate((to) => {
    history.pushState(null, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

async function showSecurity(page) {
  await navigate(page, '/settings/dane');
  await page.getByTestId('security-section').waitFor();
}

const protectionState = (page) => page.getByTestId('security-section').getAttribute('data-protection');

test('protection through the screens: wizard, lock, password, recovery key, change, disable', async () => {
  const browser = await startBrowser();
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
  const consoleLines = [];
  try {
    const page = await browser.context.newPage();
    page.on('console', (message) => consoleLines.push(message.text()));
    await openSecurity(page);
    await page.evaluate(async () => {
      const a = globalThis.__vexilorAutomation;
      await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Emerytura' }));
    });
    assert.equal(await protectionState(page), 'off');
    // The browser's answer on persistence replaces the pending line.
    await page.waitForFunction(() =>
      ['granted', 'denied', 'unknown'].includes(
        document.querySelector('[data-testid=storage-persistence-status]')?.getAttribute('data-persistence'),
      ),
    );
    await page.screenshot({ path: `${SHOTS}protection-settings-off-desktop.png`, fullPage: true });

    // Step 1: a backup must be downloaded here and the box ticked; the box alone is not enough.
    await page.getByTestId('enable-protection-btn').click();
    const dialog = page.getByTestId('enable-protection-dialog');
    await dialog.getByText('Krok 1 z 3: kopia zapasowa').waitFor();
    const next = dialog.getByTestId('protection-next-btn');
    await page.setViewportSize({ width: 390, height: 844 });
    await page.screenshot({ path: `${SHOTS}protection-wizard-backup-phone.png` });
    await page.setViewportSize({ width: 1280, height: 800 });
    await dialog.getByTestId('protection-backup-confirm').check();
    assert.equal(await next.isDisabled(), true);
    const plainBackup = await download(page, () => dialog.getByTestId('protection-backup-btn').click());
    assert.match(plainBackup.name, /^vexilor-backup-\d{4}-\d{2}-\d{2}\.json$/);
    assert.match(readFileSync(plainBackup.path, 'utf8'), /"Emerytura"/);
    await next.click();

    // Step 2: both rules at once, then a good password.
    await dialog.getByText('Krok 2 z 3: hasło główne').waitFor();
    await dialog.getByLabel('Hasło główne (co najmniej 12 znaków)').fill('za krótkie');
    await dialog.getByLabel('Powtórz hasło').fill('inne');
    await next.click();
    await dialog.getByText('Hasło musi mieć co najmniej 12 znaków').waitFor();
    await dialog.getByText('Hasła nie są takie same').waitFor();
    await dialog.getByLabel('Hasło główne (co najmniej 12 znaków)').fill(FIRST);
    await dialog.getByLabel('Powtórz hasło').fill(FIRST);
    await next.click();

    // Step 3: the key is shown once, copied and saved as a text file.
    await dialog.getByText('Krok 3 z 3: klucz odzyskiwania').waitFor();
    const key = (await dialog.getByTestId('recovery-key-display').textContent()).trim();
    assert.match(key, /^([0-9A-Z]{4}-){7}[0-9A-Z]{4}$/);
    await page.screenshot({ path: `${SHOTS}protection-wizard-key-desktop.png` });
    await dialog.getByRole('button', { name: 'Kopiuj' }).click();
    await dialog.getByRole('button', { name: 'Skopiowano' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), key);
    const keyFile = await download(page, () => dialog.getByRole('button', { name: 'Pobierz .txt' }).click());
    assert.equal(keyFile.name, 'vexilor-klucz-odzyskiwania.txt');
    const keyText = readFileSync(keyFile.path, 'utf8');
    assert.equal(keyText.split('\n')[2], key);
    assert.ok(keyText.endsWith('\n'));
    const enable = dialog.getByRole('button', { name: 'Włącz ochronę' });
    assert.equal(await enable.isDisabled(), true);
    await dialog.getByLabel('Zapisałem klucz odzyskiwania w bezpiecznym miejscu').check();
    await enable.click();
    await dialog.getByTestId('enable-protection-done').waitFor();
    await dialog.getByTestId('enable-protection-done').getByRole('button', { name: 'Zamknij' }).click();
    assert.equal(await protectionState(page), 'on');
    await page.getByTestId('auto-lock-select').waitFor();
    const stored = await readStoredImage(page);
    assert.deepEqual(stored.slice(0, 8), MAGIC);
    assert.equal(Buffer.from(stored).includes('Emerytura'), false);
    await page.screenshot({ path: `${SHOTS}protection-settings-on-desktop.png`, fullPage: true });
    await page.setViewportSize({ width: 390, height: 844 });
    await page.screenshot({ path: `${SHOTS}protection-settings-on-phone.png`, fullPage: true });
    await page.setViewportSize({ width: 1280, height: 800 });

    // Lock, then the password.
    await lock(page);
    await page.screenshot({ path: `${SHOTS}unlock-password-desktop.png` });
    await page.setViewportSize({ width: 390, height: 844 });
    await page.screenshot({ path: `${SHOTS}unlock-password-phone.png` });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.getByTestId('unlock-password-input').fill(FIRST);
    await page.getByTestId('unlock-submit-btn').click();
    await waitForApp(page);
    assert.deepEqual(await names(page), ['Emerytura']);

    // Lock, then the recovery key: a malformed and a foreign key first, then the real one and a new password.
    await lock(page);
    await page.getByTestId('unlock-forgot-btn').click();
    const recoveryInput = page.getByTestId('unlock-recovery-input');
    await recoveryInput.fill(key.replace(/-/g, '').slice(0, 31));
    await page.getByTestId('unlock-recovery-submit-btn').click();
    await page.getByText('Nieprawidłowy format klucza odzyskiwania (8 grup po 4 znaki)').waitFor();
    await recoveryInput.fill(`${key.slice(0, -1)}${key.endsWith('0') ? '1' : '0'}`);
    await page.getByTestId('unlock-recovery-submit-btn').click();
    await page.getByText('Ten klucz odzyskiwania nie pasuje do danych').waitFor();
    await recoveryInput.fill(key.toLowerCase());
    await page.getByTestId('unlock-recovery-submit-btn').click();
    await page.getByTestId('unlock-new-password-input').waitFor();
    await page.screenshot({ path: `${SHOTS}unlock-new-password-desktop.png` });
    await page.getByTestId('unlock-new-password-input').fill(SECOND);
    await page.getByTestId('unlock-new-password-repeat-input').fill(SECOND);
    // A new password whose image cannot be written fails and disables the button meanwhile; it gets the focus back.
    await page.evaluate(() => {
      const write = FileSystemFileHandle.prototype.createWritable;
      FileSystemFileHandle.prototype.createWritable = function () {
        FileSystemFileHandle.prototype.createWritable = write;
        return Promise.reject(new DOMException('Brak miejsca', 'QuotaExceededError'));
      };
    });
    await page.getByTestId('unlock-new-password-submit-btn').click();
    await page.getByTestId('unlock-error').getByText('Nie udało się zapisać nowego hasła. Spróbuj ponownie.').waitFor();
    await assertFocused(page, page.getByTestId('unlock-new-password-submit-btn'), 'after a new password that was not written');
    await page.getByTestId('unlock-new-password-submit-btn').click();
    await waitForApp(page);
    assert.deepEqual(await names(page), ['Emerytura']);

    // The old password no longer opens; the new one does. Then change it in the settings.
    await lock(page);
    await page.getByTestId('unlock-password-input').fill(FIRST);
    await page.getByTestId('unlock-submit-btn').click();
    await page.getByTestId('unlock-error').getByText('Nieprawidłowe hasło').waitFor();
    await page.getByTestId('unlock-password-input').fill(SECOND);
    await page.getByTestId('unlock-submit-btn').click();
    await waitForApp(page);
    await showSecurity(page);
    await page.getByRole('button', { name: 'Zmień hasło' }).click();
    const change = page.getByTestId('change-password-dialog');
    await change.getByLabel('Obecne hasło').fill('nie to hasło');
    await change.getByLabel('Nowe hasło (co najmniej 12 znaków)').fill(THIRD);
    await change.getByLabel('Powtórz nowe hasło').fill(THIRD);
    await change.getByTestId('change-password-submit-btn').click();
    await change.getByText('Nieprawidłowe obecne hasło').waitFor();
    assert.equal(await change.getByLabel('Obecne hasło').inputValue(), '');
    await change.getByLabel('Obecne hasło').fill(SECOND);
    await change.getByTestId('change-password-submit-btn').click();
    await change.waitFor({ state: 'detached' });
    await lock(page);
    await page.getByTestId('unlock-password-input').fill(THIRD);
    await page.getByTestId('unlock-submit-btn').click();
    await waitForApp(page);

    // Switching off: an encrypted backup first, then a wrong and the right password.
    await showSecurity(page);
    await page.getByRole('button', { name: 'Wyłącz ochronę' }).click();
    const disable = page.getByTestId('disable-protection-dialog');
    await disable.getByLabel('Hasło główne').fill(THIRD);
    const encrypted = await download(page, () => disable.getByTestId('protection-backup-btn').click());
    assert.match(encrypted.name, /^vexilor-backup-\d{4}-\d{2}-\d{2}-zaszyfrowana\.json$/);
    const encryptedText = readFileSync(encrypted.path, 'utf8');
    assert.match(encryptedText, /^\{"format":"vexilor-encrypted-backup","v":1,/);
    assert.equal(encryptedText.includes('Emerytura'), false);
    encryptedBackupPath = encrypted.path;
    await disable.getByTestId('protection-backup-confirm').check();
    await disable.getByTestId('protection-next-btn').click();
    await disable.getByLabel('Hasło główne').fill('nie to hasło');
    await disable.getByTestId('disable-protection-submit-btn').click();
    await disable.getByText('Nieprawidłowe hasło').waitFor();
    assert.equal(await protectionState(page), 'on');
    await disable.getByLabel('Hasło główne').fill(THIRD);
    await disable.getByTestId('disable-protection-submit-btn').click();
    await disable.waitFor({ state: 'detached' });
    assert.equal(await protectionState(page), 'off');
    await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
    const plain = Buffer.from(await readStoredImage(page));
    assert.equal(plain.subarray(0, 15).toString(), 'SQLite format 3');
    await page.reload();
    await waitForApp(page);
    assert.deepEqual(await names(page), ['Emerytura']);

    // No secret in the settings or the log.
    const settings = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    for (const place of [settings, ...consoleLines]) {
      for (const secret of [FIRST, SECOND, THIRD, key]) assert.equal(place.includes(secret), false, place);
    }
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

/** Waits briefly for the focus to settle on the element, then tells where it is when it is not there. */
async function assertFocused(page, locator, what) {
  const handle = await locator.elementHandle();
  await page.waitForFunction((element) => element === document.activeElement, handle, { timeout: 2000 }).catch(() => {});
  const where = await page.evaluate(() => {
    const e = document.activeElement;
    return `${e?.tagName} ${e?.id} ${e?.textContent?.slice(0, 40)}`;
  });
  assert.equal(await handle.evaluate((element) => element === document.activeElement), true, `${what}: the focus is on ${where}`);
}

test('the keyboard focus: on the field after a failed attempt, on the new control after switching protection', async () => {
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    // The backups are only needed to go on; they are not saved over the one a later test reads.
    const backUp = (form) => Promise.all([page.waitForEvent('download'), form.getByTestId('protection-backup-btn').click()]);
    await openSecurity(page);

    // Switching on: the button that opened the wizard is gone when it closes; the new control takes the focus.
    await page.getByTestId('enable-protection-btn').click();
    const wizard = page.getByTestId('enable-protection-dialog');
    await wizard.getByTestId('protection-backup-confirm').check();
    await backUp(wizard);
    // The button is disabled while the backup is written; the step stays, so the focus comes back to it.
    await assertFocused(page, wizard.getByTestId('protection-backup-btn'), 'after the backup in the wizard');
    await wizard.getByTestId('protection-next-btn').click();
    await wizard.getByLabel('Hasło główne (co najmniej 12 znaków)').fill(FIRST);
    await wizard.getByLabel('Powtórz hasło').fill(FIRST);
    await wizard.getByTestId('protection-next-btn').click();
    await wizard.getByLabel('Zapisałem klucz odzyskiwania w bezpiecznym miejscu').check();
    // A switch whose image cannot be written fails and disables the form meanwhile; its button gets the focus back.
    await page.evaluate(async () => {
      await globalThis.__vexilorAutomation.flushSave();
      const write = FileSystemFileHandle.prototype.createWritable;
      FileSystemFileHandle.prototype.createWritable = function () {
        FileSystemFileHandle.prototype.createWritable = write;
        return Promise.reject(new DOMException('Brak miejsca', 'QuotaExceededError'));
      };
    });
    await wizard.getByRole('button', { name: 'Włącz ochronę' }).click();
    await wizard.getByText('Nie udało się włączyć ochrony.', { exact: false }).waitFor();
    await assertFocused(page, wizard.getByRole('button', { name: 'Włącz ochronę' }), 'after a switch that was not written');
    await wizard.getByRole('button', { name: 'Włącz ochronę' }).click();
    await wizard.getByTestId('enable-protection-done').getByRole('button', { name: 'Zamknij' }).click();
    await wizard.waitFor({ state: 'detached' });
    await assertFocused(page, page.getByTestId('auto-lock-select'), 'after switching on');

    // A wrong password disables the form while it is checked; the emptied field gets the focus back.
    await page.getByRole('button', { name: 'Zmień hasło' }).click();
    const change = page.getByTestId('change-password-dialog');
    await change.getByLabel('Obecne hasło').fill('nie to hasło');
    await change.getByLabel('Nowe hasło (co najmniej 12 znaków)').fill(SECOND);
    await change.getByLabel('Powtórz nowe hasło').fill(SECOND);
    await change.getByTestId('change-password-submit-btn').click();
    await change.getByText('Nieprawidłowe obecne hasło').waitFor();
    await assertFocused(page, change.getByLabel('Obecne hasło'), 'after a wrong current password');
    await page.keyboard.press('Escape');
    await change.waitFor({ state: 'detached' });

    const opener = page.getByRole('button', { name: 'Wyłącz ochronę' });
    await opener.click();
    const disable = page.getByTestId('disable-protection-dialog');
    await disable.getByTestId('protection-backup-confirm').check();
    // The encrypted backup without its password: the field that wants it takes the focus.
    await disable.getByTestId('protection-backup-btn').click();
    await disable.getByText('Wpisz hasło').waitFor();
    await assertFocused(page, disable.getByLabel('Hasło główne'), 'after a backup asked without its password');
    // The encrypted backup with a wrong password: the emptied field gets the focus back.
    await disable.getByLabel('Hasło główne').fill('nie to hasło');
    await disable.getByTestId('protection-backup-btn').click();
    await disable.getByText('Nieprawidłowe hasło').waitFor();
    await assertFocused(page, disable.getByLabel('Hasło główne'), 'after a wrong password for the backup');
    await disable.getByLabel('Hasło główne').fill(FIRST);
    await backUp(disable);
    await disable.getByTestId('protection-next-btn').click();
    await disable.getByLabel('Hasło główne').fill('nie to hasło');
    await disable.getByLabel('Hasło główne').press('Enter');
    await disable.getByText('Nieprawidłowe hasło').waitFor();
    await assertFocused(page, disable.getByLabel('Hasło główne'), 'after a wrong password while switching off');
    await disable.getByLabel('Hasło główne').fill(FIRST);
    await disable.getByTestId('disable-protection-submit-btn').click();
    await disable.waitFor({ state: 'detached' });
    await assertFocused(page, page.getByTestId('enable-protection-btn'), 'after switching off');

    // The unlock screen: each mode's field takes the focus, also after a wrong password sent by the button.
    await page.evaluate(async (password) => {
      const a = globalThis.__vexilorAutomation;
      await a.enableProtection({ password, recoveryKey: crypto.getRandomValues(new Uint8Array(20)) });
    }, FIRST);
    await page.reload();
    await page.getByTestId('unlock-forgot-btn').click();
    await assertFocused(page, page.getByTestId('unlock-recovery-input'), 'in the recovery mode');
    await page.getByRole('button', { name: 'Wróć do hasła' }).click();
    await assertFocused(page, page.getByTestId('unlock-password-input'), 'back in the password mode');
    await page.getByTestId('unlock-password-input').fill('nie to hasło');
    await page.getByTestId('unlock-submit-btn').click();
    await page.getByTestId('unlock-error').getByText('Nieprawidłowe hasło').waitFor();
    await assertFocused(page, page.getByTestId('unlock-password-input'), 'after a wrong password');
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

test('auto-lock with a change waiting to be saved: the change is in the stored image after unlocking', async () => {
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await openSecurity(page);
    await page.evaluate(async (password) => {
      const a = globalThis.__vexilorAutomation;
      await a.enableProtection({ password, recoveryKey: crypto.getRandomValues(new Uint8Array(20)) });
    }, FIRST);
    await page.reload();
    await page.getByTestId('unlock-password-input').fill(FIRST);
    await page.getByTestId('unlock-submit-btn').click();
    await waitForApp(page);
    await showSecurity(page);
    await page.getByTestId('auto-lock-select').selectOption('1');
    await page.getByTestId('auto-lock-select').blur();
    // The page's clock jumps past the limit (as after a sleep), a change lands in memory with its save
    // still waiting, and the page is shown again: the lock must store the change before it reloads.
    const before = await readStoredImage(page);
    await page.evaluate(async () => {
      const a = globalThis.__vexilorAutomation;
      await a.flushSave();
      const realNow = Date.now.bind(Date);
      Date.now = () => realNow() + 61_000;
      await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Zmiana przed blokadą' }));
      window.dispatchEvent(new PageTransitionEvent('pageshow'));
    });
    await page.getByTestId('unlock-screen').waitFor();
    assert.notDeepEqual(await readStoredImage(page), before);
    await page.getByTestId('unlock-password-input').fill(FIRST);
    await page.getByTestId('unlock-submit-btn').click();
    await waitForApp(page);
    assert.deepEqual(await names(page), ['Zmiana przed blokadą']);
    assert.equal(
      await page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().call('settings.getAutoLockMinutes')),
      1,
    );
  } finally {
    await browser.close();
  }
});

test('damaged stored data: the unlock screen explains it, and starting from scratch opens an empty application', async () => {
  const browser = await startBrowser();
  try {
    const page = await browser.context.newPage();
    await openSecurity(page);
    await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
    // The envelope's magic followed by a header length that runs past the end of the file.
    await writeStoredImage(page, [...MAGIC, 0, 0, 1, 0, ...Buffer.from('{"v":1}')]);
    await page.reload();
    await page.getByTestId('unlock-damaged').waitFor();
    assert.equal(await page.getByTestId('unlock-password-input').count(), 0);
    await page.screenshot({ path: `${SHOTS}unlock-damaged-desktop.png` });
    await page.getByTestId('unlock-reset-btn').click();
    await page.getByRole('button', { name: 'Anuluj' }).click();
    await page.getByTestId('unlock-damaged').waitFor();
    await page.getByTestId('unlock-reset-btn').click();
    await page.getByTestId('unlock-reset-confirm-btn').click();
    await waitForApp(page);
    assert.deepEqual(await names(page), []);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
  }
});

test('the decrypt page opened from disk decrypts a backup with the network cut off', async () => {
  assert.ok(encryptedBackupPath, 'the first test saves the encrypted backup');
  const backupPath = join(work, 'kopia-zaszyfrowana.json');
  writeFileSync(backupPath, readFileSync(encryptedBackupPath));
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', args: CHROMIUM_ARGS });
  try {
    const context = await browser.newContext({ acceptDownloads: true, offline: true });
    const requests = [];
    context.on('request', (request) => requests.push(request.url()));
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
    await page.goto(pathToFileURL(DECRYPT_PAGE).href);
    assert.equal(await page.title(), 'Vexilor — odszyfrowanie kopii');
    assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'Odszyfrowanie kopii Vexilora');
    assert.match(await page.locator('body').innerText(), /Vexilor/, 'the page names the program');
    const status = page.locator('#status');

    await page.getByRole('button', { name: 'Odszyfruj' }).click();
    assert.equal(await status.textContent(), 'Wybierz plik kopii.');
    await page.getByLabel('Zaszyfrowana kopia (.json)').setInputFiles(backupPath);
    await page.getByLabel('Hasło główne').fill('nie to hasło');
    await page.getByRole('button', { name: 'Odszyfruj' }).click();
    await page.getByText('Błędne hasło.').waitFor();
    assert.equal(await status.getAttribute('class'), 'err');
    assert.equal(await page.getByLabel('Hasło główne').inputValue(), 'nie to hasło');
    // The button, disabled while it worked, has the focus again.
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'run');

    await page.getByLabel('Hasło główne').fill(THIRD);
    const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Odszyfruj' }).click()]);
    assert.equal(file.suggestedFilename(), 'kopia-odszyfrowana.json');
    const out = join(work, 'out.json');
    await file.saveAs(out);
    const restored = JSON.parse(readFileSync(out, 'utf8'));
    assert.equal(restored.version, 1);
    assert.deepEqual(
      restored.data.subPortfolios.map((p) => p.name),
      ['Emerytura'],
    );
    await page.getByText('Gotowe — zapisano kopia-odszyfrowana.json. Zaimportuj ten plik w Vexilorze.').waitFor();
    assert.equal(await status.getAttribute('class'), 'ok');

    // A plain backup is named for what it is.
    const plainPath = join(work, 'plain.json');
    writeFileSync(plainPath, JSON.stringify({ version: 1, timestamp: 1, data: {} }));
    await page.getByLabel('Zaszyfrowana kopia (.json)').setInputFiles(plainPath);
    await page.getByRole('button', { name: 'Odszyfruj' }).click();
    await page.getByText('To nie jest zaszyfrowana kopia Vexilora.').waitFor();
    // The page stands alone, so its contrast and labels are checked here, with the error line shown.
    await page.evaluate(readFileSync(AXE, 'utf8'));
    for (const colorScheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme });
      const faults = await page.evaluate(async () =>
        (await globalThis.axe.run(document, { resultTypes: ['violations'] })).violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`),
      );
      assert.deepEqual(faults, [], colorScheme);
      // axe leaves out what outlines a control: a field's border is all that marks it out on its card,
      // so it keeps 3:1 against the card (WCAG's contrast of non-text content).
      const borders = await page.evaluate(() => {
        const channels = (color) => color.match(/[\d.]+/g).slice(0, 3).map(Number);
        const luminance = (color) => {
          const [r, g, b] = channels(color).map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const card = getComputedStyle(document.querySelector('.card')).backgroundColor;
        return ['file', 'password'].map((id) => {
          const border = getComputedStyle(document.getElementById(id)).borderTopColor;
          const [light, dark] = [luminance(border), luminance(card)].sort((a, b) => b - a);
          return `${id} ${((light + 0.05) / (dark + 0.05)) >= 3}`;
        });
      });
      assert.deepEqual(borders, ['file true', 'password true'], colorScheme);
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.screenshot({ path: `${SHOTS}decrypt-page-desktop.png`, fullPage: true });
    await page.setViewportSize({ width: 390, height: 844 });
    await page.screenshot({ path: `${SHOTS}decrypt-page-phone.png`, fullPage: true });

    assert.deepEqual(requests.filter((url) => !url.startsWith('file:') && !url.startsWith('blob:')), []);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});
