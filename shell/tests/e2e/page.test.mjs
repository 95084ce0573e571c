// The shell around the real page: start, saving into vexilor.db, a restart, and closing with a pending change.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import {
  closeWindow,
  launch,
  makeProfile,
  pointerClick,
  screenshot,
  SHELL,
  sleep,
  threadStacks,
  waitFor,
  windowCount,
} from './harness.mjs';

const SCREENSHOTS = resolve(import.meta.dirname, '../../../build/shell/screenshots');

// A fresh database first asks for the usage terms: accept them as the gate stores them, so the
// application itself shows.
const appReady = async (session) => {
  await waitFor('the application', () => session.run('return globalThis.dbReady === true && !!globalThis.__vexilorAutomation;'));
  await session.run(`const a = globalThis.__vexilorAutomation;
    if (a.getRelataDb().call('usage.state', { now: Date.now() }).needsTerms)
      await a.relataMutate((db) => db.call('usage.acceptTerms', { now: Date.now() }));`);
};

const names = (session) =>
  session.run(`const a = globalThis.__vexilorAutomation;
    return a.getRelataDb().select(a.schema.subPortfolios).map((p) => p.name);`);

const addSubPortfolio = (session, name, { flush }) =>
  session.run(
    `const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: arguments[0] }));
    if (arguments[1]) await a.flushSave();`,
    name,
    flush,
  );

const storedImage = (profile) => readFileSync(join(profile.dataFolder, 'vexilor.db'));

test('the page runs in the shell and keeps its data in vexilor.db across restarts', async (t) => {
  const profile = makeProfile();
  t.after(() => profile.remove());

  let shell = await launch(SHELL, profile);
  const first = shell;
  t.after(() => first.stop());
  await appReady(shell.session);
  // The page's own style sheet applies: it makes the mount element a column flex box.
  const root = await shell.session.run('const s = getComputedStyle(document.getElementById("root")); return [s.display, s.flexDirection];');
  assert.deepEqual(root, ['flex', 'column']);
  mkdirSync(SCREENSHOTS, { recursive: true });
  await waitFor('the application frame', () => shell.session.run('return document.querySelector("header") !== null'));
  await sleep(2500); // the painted frame reaches the X server of the headless display a moment later
  await screenshot(join(SCREENSHOTS, 'shell-window.png'));

  // Long work (a large import, a restore) runs on the background engine in a worker here too.
  const offThread = await shell.session.run(
    'return await globalThis.__vexilorAutomation.readInBackground(async (engine) => engine.offThread);',
  );
  assert.equal(offThread, true);

  await addSubPortfolio(shell.session, 'Emerytura', { flush: true });
  assert.ok(storedImage(profile).includes('Emerytura'));
  assert.ok(!existsSync(join(profile.dataFolder, 'vexilor.db.tmp')));

  await t.test('closing with a pending change saves it before exiting with 0', async () => {
    await addSubPortfolio(shell.session, 'Wakacje', { flush: false });
    assert.ok(!storedImage(profile).includes('Wakacje'), 'the change is still waiting for its save');
    let asked = Date.now();
    await closeWindow();
    // Under a loaded test display the window's first close request has once gone unseen: the window
    // stayed, with no close begun and no watchdog, and a second request closed it at once. Whatever
    // the shell does with a request it sees is what this test checks, so an unseen one is sent again.
    const unseen = Symbol('unseen');
    if ((await Promise.race([shell.exited, sleep(8000).then(() => unseen)])) === unseen) {
      console.log('the shell saw no close request in 8 s; asking again');
      asked = Date.now();
      await closeWindow();
    }
    // The watchdog ends the program within seconds of a request it saw. A shell still running long after
    // that has its threads printed; then SIGTERM, which a shell whose main loop runs answers by saving and
    // ending with 0: if it does, the test display lost both requests, else the shell is stuck.
    let ended = await Promise.race([shell.exited, sleep(15000).then(() => unseen)]);
    let lost = false;
    if (ended === unseen) {
      const windows = await windowCount().catch((error) => error.message);
      console.log(`--- the shell acted on neither close request (windows titled: ${windows}); its threads ---`);
      console.log(threadStacks(shell.child.pid));
      console.log(`--- the shell printed ---\n${shell.output().slice(-4000)}`);
      shell.child.kill('SIGTERM');
      ended = await Promise.race([shell.exited, sleep(15000).then(() => unseen)]);
      if (ended === unseen) assert.fail('the shell acted on neither close request nor on SIGTERM');
      console.log('the shell ended on SIGTERM: the test display lost both close requests');
      lost = true;
    }
    const { code, signal, at } = ended;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    if (!lost) assert.ok(at - asked < 4500, `the page answered, the watchdog did not end it (${at - asked} ms)`);
    assert.ok(storedImage(profile).includes('Wakacje'));
  });

  await t.test('a restart opens the saved database', async () => {
    shell = await launch(SHELL, profile);
    t.after(() => shell.stop());
    await appReady(shell.session);
    assert.deepEqual((await names(shell.session)).sort(), ['Emerytura', 'Wakacje']);
    assert.equal(await shell.session.url(), 'vxapp://localhost/');
  });

  await t.test('a middle click on an internal link does nothing; a Ctrl+click reloads this window there', async () => {
    await addSubPortfolio(shell.session, 'Remont', { flush: false });
    await shell.session.run(`const a = document.createElement('a');
      a.id = 'own-link';
      a.href = '/settings';
      a.textContent = 'Ustawienia';
      a.style.cssText = 'position: fixed; left: 300px; top: 300px; z-index: 2147483647; font-size: 40px';
      document.body.append(a);
      document.body.dataset.marker = 'still-here';`);
    await pointerClick(shell.session, '#own-link', { button: 2 });
    await sleep(500);
    assert.equal(await shell.session.url(), 'vxapp://localhost/');
    assert.equal(await shell.session.run('return document.body.dataset.marker;'), 'still-here');
    await pointerClick(shell.session, '#own-link', { keys: ['ctrl'] });
    await waitFor('the reload at the link', async () => (await shell.session.url()) === 'vxapp://localhost/settings');
    await appReady(shell.session);
    assert.deepEqual((await names(shell.session)).sort(), ['Emerytura', 'Remont', 'Wakacje']);
    assert.equal((await shell.session.handles()).length, 1);
  });
});

test('a page whose process dies is loaded again from the saved file', async (t) => {
  const profile = makeProfile();
  t.after(() => profile.remove());
  const shell = await launch(SHELL, profile);
  t.after(() => shell.stop());
  await appReady(shell.session);
  await addSubPortfolio(shell.session, 'Emerytura', { flush: true });
  const openings = () => shell.output().split('[DB] Database initialized successfully').length - 1;
  assert.equal(openings(), 1);

  // As the system's out-of-memory killer would end it.
  const children = execFileSync('pgrep', ['-a', '-P', String(shell.child.pid)]).toString().split('\n');
  const pageProcess = children.find((line) => line.includes('WebKitWebProcess'));
  assert.ok(pageProcess, children.join('\n'));
  process.kill(Number(pageProcess.split(' ')[0]), 'SIGKILL');

  await waitFor('the page to open the saved database again', () => openings() === 2);
  // The page that came back answers the close request: the program ends without waiting for the watchdog.
  let asked = Date.now();
  await closeWindow();
  // A close request the loaded test display lost (as in the test above) left the window as it was, with no
  // close begun and no watchdog: it is asked again, and the answer is timed from the request it saw.
  const unseen = Symbol('unseen');
  let ended = await Promise.race([shell.exited, sleep(8000).then(() => unseen)]);
  if (ended === unseen) {
    console.log('the shell saw no close request in 8 s; asking again');
    asked = Date.now();
    await closeWindow();
    ended = await Promise.race([shell.exited, sleep(15000).then(() => unseen)]);
    if (ended === unseen) {
      console.log(`--- the shell acted on neither close request; its threads ---\n${threadStacks(shell.child.pid)}`);
      assert.fail('the shell acted on neither close request');
    }
  }
  const { code, signal, at } = ended;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  assert.ok(at - asked < 4500, `the page answered, the watchdog did not end it (${at - asked} ms)`);
});
