// A browser killed during a save leaves the swap file of that write in the origin's file store. The
// program removes its own leftovers at the next start and touches nothing else. A browser killed while
// protection is switched finds the stored image whole, in the old form or the new.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS, startServer, waitForApp } from './harness.mjs';

const SWAP = /^vexilor\.db(\.\d+)?\.crswap$/;
const DECOYS = ['notes.crswap', 'vexilor.dbx.crswap', 'vexilor.db.old', 'keep.txt'];
const MAX_KILLS = 20;

let server;
let profile;
let running = null;

before(async () => {
  server = await startServer();
  profile = mkdtempSync(join(tmpdir(), 'vexilor-kill-'));
});
after(async () => {
  await running?.close();
  await server?.close();
  rmSync(profile, { recursive: true, force: true });
});

/** Debian's Chromium on the persistent profile, in a process group of its own so it can be killed whole. */
async function launch() {
  const child = spawn(
    process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    [...CHROMIUM_ARGS, `--user-data-dir=${profile}`, '--remote-debugging-port=0', 'about:blank'],
    { detached: true, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  const endpoint = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Chromium did not start: ${text}`)), 20000);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const match = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on('exit', () => reject(new Error(`Chromium exited: ${text}`)));
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const killAll = () => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  };
  const browser = await chromium.connectOverCDP(endpoint).catch((error) => {
    killAll();
    throw error;
  });
  const context = browser.contexts()[0];
  running = {
    context,
    // What a crash does: the browser and all its processes end at once, nothing is flushed.
    kill: async () => {
      killAll();
      await exited;
      running = null;
    },
    close: async () => {
      await browser.close().catch(() => {});
      killAll();
      await exited;
      running = null;
    },
  };
  return running;
}

const listStore = (page) =>
  page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names.sort();
  });

test('swap files left by a browser killed during saves are removed at the next start, and only they', async () => {
  // A large image: twenty settings of 512 KiB of incompressible text, about 10 MiB.
  let browser = await launch();
  let page = await browser.context.newPage();
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    const hex = (b) => b.toString(16).padStart(2, '0');
    const text = () => {
      const bytes = new Uint8Array(262144);
      for (let at = 0; at < bytes.length; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
      return Array.from(bytes, hex).join('');
    };
    await a.relataMutate((db) => {
      for (let i = 0; i < 20; i++) db.insert(a.schema.appSettings, { key: `test.filler.${i}`, value: text() });
      db.insert(a.schema.appSettings, { key: 'test.counter', value: '0' });
    });
    await a.flushSave();
  });

  let kills = 0;
  let leftovers = [];
  while (leftovers.length === 0 && kills < MAX_KILLS) {
    // Saves one after the other, each a whole image, until the browser dies in the middle of one.
    await page.evaluate(() => {
      const a = globalThis.__vexilorAutomation;
      void (async () => {
        for (let n = 1; ; n++) {
          await a.relataMutate((db) => db.update(a.schema.appSettings, { key: 'test.counter' }, { value: String(n) }));
          await a.flushSave();
        }
      })();
    });
    await new Promise((resolve) => setTimeout(resolve, 400 + Math.random() * 800));
    await browser.kill();
    kills += 1;

    // A public page opens no database, so the store is seen as the crash left it.
    browser = await launch();
    page = await browser.context.newPage();
    await page.goto(`${server.url}/pomoc`);
    leftovers = (await listStore(page)).filter((name) => SWAP.test(name));
    if (leftovers.length === 0) {
      await page.goto(`${server.url}/`);
      await waitForApp(page);
    }
  }
  assert.ok(leftovers.length > 0, `no swap file was left after ${kills} kills`);

  // Files of other names in the same store are not the program's to remove.
  await page.evaluate(async (names) => {
    const dir = await navigator.storage.getDirectory();
    for (const name of names) {
      const stream = await (await dir.getFileHandle(name, { create: true })).createWritable();
      await stream.write(new Uint8Array([1, 2, 3]));
      await stream.close();
    }
  }, DECOYS);

  const lines = [];
  page.on('console', (message) => lines.push(message.text()));
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  await page.waitForFunction(
    async () => {
      for await (const name of (await navigator.storage.getDirectory()).keys()) {
        if (/^vexilor\.db(\.\d+)?\.crswap$/.test(name)) return false;
      }
      return true;
    },
    null,
    { timeout: 10000, polling: 100 },
  );
  assert.deepEqual(await listStore(page), [...DECOYS, 'vexilor.db'].sort());
  const removed = lines.filter((line) => line.startsWith('[DB] Removed '));
  assert.equal(removed.length, 1, lines.join('\n'));
  const expected = `^\\[DB\\] Removed ${leftovers.length} leftover swap file\\(s\\) of vexilor\\.db \\(\\d+\\.\\d MB\\)$`;
  assert.match(removed[0], new RegExp(expected));

  // The database is whole: the old or the new image, with every filler and a counter, and it saves again.
  assert.equal(await page.locator('#db-critical-error').count(), 0);
  const stored = await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    const db = a.getRelataDb();
    const counter = db.first(a.schema.appSettings, { key: 'test.counter' });
    const integrity = db
      .select(a.schema.appSettings)
      .filter((s) => s.key.startsWith('test.filler.') && s.value.length === 524288).length;
    await a.relataMutate((d) => d.update(a.schema.appSettings, { key: 'test.counter' }, { value: 'after' }));
    await a.flushSave();
    return { counter: counter?.value, integrity, status: a.getSaveStatus() };
  });
  assert.equal(stored.integrity, 20);
  assert.match(stored.counter, /^\d+$/);
  assert.equal(stored.status, 'ok');
  await browser.close();
});


// The key transitions, each started and the browser killed after one of these delays, then the store
// opened again: it holds the old form or the new one, never anything between (a plain image, or an
// envelope that the old or the new password opens), and the new form once the page said it was done.
const FIRST = 'pierwsze hasło do zabicia';
const SECOND = 'drugie hasło do zabicia';
const KILL_AFTER_MS = [0, 60, 120, 180, 240, 320, 450];
const TRANSITIONS = [
  ['switching protection on', null, FIRST],
  ['changing the password', FIRST, SECOND],
  ['switching protection off', SECOND, null],
];

/** Moves protection from `password` (null: off) to `target` (null: off); with `wait`, returns once done. */
const switchProtection = (page, password, target, wait) =>
  page.evaluate(
    ([from, to, waitForIt]) => {
      const a = globalThis.__vexilorAutomation;
      globalThis.__switched = false;
      const switching =
        to === null
          ? a.disableProtection(from)
          : from === null
            ? a.enableProtection({ password: to, recoveryKey: crypto.getRandomValues(new Uint8Array(20)) })
            : a.changePassword(from, to);
      const done = switching.then(() => {
        globalThis.__switched = true;
      });
      return waitForIt ? done : undefined;
    },
    [password, target, wait],
  );

/** Opens the application, through the unlock screen when the store holds an envelope: which password opened it. */
async function openWithAny(page, passwords) {
  await page.goto(`${server.url}/`);
  const locked = page.getByTestId('unlock-screen');
  const ready = () => page.waitForFunction(() => globalThis.dbReady === true, null, { timeout: 20000 });
  await Promise.race([ready(), locked.waitFor({ timeout: 20000 })]);
  if (!(await locked.isVisible())) return null;
  for (const password of passwords) {
    await page.getByTestId('unlock-password-input').fill(password);
    await page.getByTestId('unlock-submit-btn').click();
    const refused = page.getByText('Nieprawidłowe hasło');
    if (await Promise.race([ready().then(() => true), refused.waitFor({ timeout: 20000 }).then(() => false)])) return password;
  }
  return undefined;
}

const storedHead = (page) =>
  page.evaluate(async () => {
    const file = await (await (await navigator.storage.getDirectory()).getFileHandle('vexilor.db')).getFile();
    return new TextDecoder().decode(await file.slice(0, 7).arrayBuffer());
  });

test('a browser killed during a protection switch leaves the old form or the new one, each opened by its password', async () => {
  let browser = await launch();
  let page = await browser.context.newPage();
  await page.goto(`${server.url}/`);
  await waitForApp(page);
  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    const text = 'x'.repeat(65536);
    await a.relataMutate((db) => {
      for (let i = 0; i < 64; i++) db.insert(a.schema.appSettings, { key: `test.kill.${i}`, value: `${i}${text}` });
    });
    await a.flushSave();
  });

  let current = null;
  for (const [name, from, to] of TRANSITIONS) {
    for (const delay of KILL_AFTER_MS) {
      const round = `${name}, killed after ${delay} ms`;
      if (current !== from) await switchProtection(page, current, from, true);
      await switchProtection(page, from, to, false);
      const started = Date.now();
      let reported = false;
      do reported = await page.evaluate(() => globalThis.__switched);
      while (Date.now() - started < delay);
      await browser.kill();

      browser = await launch();
      page = await browser.context.newPage();
      const opened = await openWithAny(page, [from, to].filter((p) => p !== null));
      assert.notEqual(opened, undefined, `${round}: an envelope that neither password opens`);
      assert.equal(await storedHead(page), opened === null ? 'SQLite ' : 'VEXILOR', round);
      if (reported) assert.equal(opened, to, `${round}: the page said it was done, the store has the old form`);
      const state = await page.evaluate(() => {
        const a = globalThis.__vexilorAutomation;
        const rows = a.getRelataDb().select(a.schema.appSettings).filter((s) => s.key.startsWith('test.kill.'));
        return { whole: rows.length === 64 && rows.every((s) => s.value.length > 65536), enabled: a.getProtectionStatus().enabled };
      });
      assert.deepEqual(state, { whole: true, enabled: opened !== null }, round);
      current = opened;
    }
  }
  await browser.close();
});
