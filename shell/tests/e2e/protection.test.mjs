// Password protection in the shell: the database file becomes an envelope, and after a restart the
// unlock screen opens it with the master password typed into the real window.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { launch, makeProfile, screenshot, SHELL, sleep, waitFor, windowCount } from './harness.mjs';

const SCREENSHOTS = resolve(import.meta.dirname, '../../../build/shell/screenshots');
const PASSWORD = 'Hasło główne w oknie 2024';
const MAGIC = Buffer.from('VEXILOR\0', 'latin1');

// A fresh database first asks for the usage terms: accept them as the gate stores them.
const appReady = async (session) => {
  await waitFor('the application', () => session.run('return globalThis.dbReady === true && !!globalThis.__vexilorAutomation;'));
  await session.run(`const a = globalThis.__vexilorAutomation;
    if (a.getRelataDb().call('usage.state', { now: Date.now() }).needsTerms)
      await a.relataMutate((db) => db.call('usage.acceptTerms', { now: Date.now() }));`);
};

async function element(session, css) {
  const found = await session.call('POST', '/element', { using: 'css selector', value: css });
  return Object.values(found)[0];
}

test('protection switched on in the shell asks for the password after a restart and opens the data', async (t) => {
  const profile = makeProfile();
  t.after(() => profile.remove());
  const storedImage = () => readFileSync(join(profile.dataFolder, 'vexilor.db'));

  const first = await launch(SHELL, profile);
  t.after(() => first.stop());
  await appReady(first.session);
  await first.session.run(
    `const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: 'Emerytura' }));
    await a.enableProtection({ password: arguments[0], recoveryKey: crypto.getRandomValues(new Uint8Array(20)) });
    await a.flushSave();`,
    PASSWORD,
  );
  assert.deepEqual(storedImage().subarray(0, 8), MAGIC);
  assert.ok(!storedImage().includes('Emerytura'));
  // The settings card speaks of the application folder's file, and of protection as on.
  await first.session.run('history.pushState(null, "", "/settings/dane"); dispatchEvent(new PopStateEvent("popstate"));');
  await waitFor('the security card', () =>
    first.session.run('return document.querySelector("[data-testid=security-section]")?.dataset.protection === "on";'),
  );
  const text = await first.session.run('return document.querySelector("[data-testid=security-section]").textContent;');
  assert.ok(text.includes('Dane są zapisane wyłącznie w pliku w folderze aplikacji na tym urządzeniu.'));
  first.stop();
  await waitFor('the first window to go', async () => (await windowCount()) === 0);

  const second = await launch(SHELL, profile);
  t.after(() => second.stop());
  const { session } = second;
  await waitFor('the unlock screen', () =>
    session.run('return document.querySelector("[data-testid=unlock-password-input]") !== null;'),
  );
  assert.equal(await session.run('return globalThis.dbReady === true;'), false);
  mkdirSync(SCREENSHOTS, { recursive: true });
  await sleep(5000); // the painted window reaches the headless display a moment later
  await screenshot(join(SCREENSHOTS, 'shell-unlock.png'));
  const input = await element(session, '[data-testid=unlock-password-input]');
  await session.call('POST', `/element/${input}/value`, { text: PASSWORD });
  await session.click('[data-testid=unlock-submit-btn]');
  await appReady(session);
  const names = await session.run(`const a = globalThis.__vexilorAutomation;
    return a.getRelataDb().select(a.schema.subPortfolios).map((p) => p.name);`);
  assert.deepEqual(names, ['Emerytura']);
  assert.deepEqual(storedImage().subarray(0, 8), MAGIC);
});
