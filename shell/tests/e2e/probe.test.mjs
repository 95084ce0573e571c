// The shell around its probe page: platform features on the custom scheme, the guards, single instance and the
// close watchdog. The probe page never answers the close request.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import {
  closeWindow,
  launch,
  MAIN_THREAD_CHECK,
  makeProfile,
  pointerClick,
  PROBE_SHELL,
  sleep,
  waitFor,
  windowCount,
  windowSize,
} from './harness.mjs';

test('the probe page works in the real window', async (t) => {
  const profile = makeProfile();
  const shell = await launch(PROBE_SHELL, profile);
  t.after(() => {
    shell.stop();
    profile.remove();
  });
  const { session } = shell;
  const results = await waitFor('the probe', () => session.run('return window.probeResults;'));
  assert.deepEqual(results, {
    'native flag': 'ok',
    'web crypto': 'ok',
    'web locks': 'ok',
    'local storage': 'ok',
    'broadcast channel': 'ok',
    'typed-array replies': 'ok',
    'content security policy': 'ok',
    'style sheet': 'ok',
  });

  await t.test('the window opens at 1200 × 800 and may not be made smaller than 360 × 480', async () => {
    assert.deepEqual(await windowSize(), { width: 1200, height: 800, minWidth: 360, minHeight: 480 });
    assert.deepEqual(await session.run('return [innerWidth, innerHeight];'), [1200, 800]);
  });

  await t.test('the clipboard works from a user gesture', async () => {
    await session.click('#copy');
    const outcome = await waitFor('the clipboard check', () => session.run('return window.probeResults.clipboard;'));
    assert.equal(outcome, 'ok');
  });

  await t.test('the bridge answers errors as message strings and refuses unknown commands', async () => {
    const answers = await session.run(`
      const b = globalThis.__VEXILOR_BRIDGE__;
      const reason = (p) => p.then(() => 'resolved', (e) => e);
      return [
        await reason(b.invoke('db_write', [1, 2.5])),
        await reason(b.invoke('db_write', [])),
        await reason(b.invoke('DB_READ')),
        // A name that only begins with a command's name is another name, also when a NUL follows it.
        await reason(b.invoke('db_write\\u0000x', new Uint8Array([1]))),
        await reason(b.invoke('quit_app\\u0000')),
        await reason(b.invoke('db_read\\udfff')),
        await reason(b.invoke('opener.open_url', { url: 'https://example.com/' })),
        await reason(b.invoke('fs.read_text_file', { path: '/etc/passwd' })),
        await reason(b.invoke('event.listen', { event: 'x', handler: () => {} })),
        await reason(b.invoke('opener.open_url', { url: Symbol('https://vexilor.app/') })),
        // The image's text is read whole too: a NUL inside it does not leave the bytes before it to be written.
        await globalThis.webkit.messageHandlers.vexilor
          .postMessage({ command: 'db_write', bytes: 'AQID\\u0000AAAA' })
          .then((reply) => (reply.ok ? 'written' : reply.error), String),
        Array.from(await (b.invoke('db_write', [9, 8, 7]).then(() => b.invoke('db_read')))),
      ];`);
    assert.deepEqual(answers, [
      'db_write expects the database bytes',
      'db_write refuses an empty database',
      'unknown command: DB_READ',
      'unknown command: db_write\u0000x',
      'unknown command: quit_app\u0000',
      // Half a character has no UTF-8 form: the name cannot be read at all.
      'the shell could not read the request',
      'url not allowed: https://example.com/',
      'path not allowed: only a file just picked in a dialog',
      // A call the message channel cannot carry is refused at once rather than left unanswered.
      'the shell could not read the request',
      'the shell could not read the request',
      'the shell could not read the request',
      [9, 8, 7],
    ]);
  });

  await t.test('navigating to an outside address is refused and the page stays', async () => {
    await session.run(`document.body.dataset.marker = 'still-here'; location.href = 'http://127.0.0.1:9/elsewhere';`);
    await sleep(500);
    assert.equal(await session.url(), 'vxapp://localhost/');
    assert.equal(await session.run('return document.body.dataset.marker;'), 'still-here');
  });

  await t.test('an address on the HTTPS form of the app origin loads the same page of the application', async () => {
    await session.run(`location.href = 'https://vxapp.localhost/pomoc?x=1#dol';`);
    await waitFor('the page at the served address', async () => (await session.url()) === 'vxapp://localhost/pomoc?x=1#dol');
    const replies = await waitFor('the probe', () => session.run('return window.probeResults?.["typed-array replies"];'));
    assert.equal(replies, 'ok');
    await session.run(`location.href = '/';`);
    await waitFor('the start page again', async () => (await session.url()) === 'vxapp://localhost/');
    await waitFor('the probe', () => session.run('return window.probeResults;'));
  });

  await t.test('window.open and links to new windows open nothing', async () => {
    const opened = await session.run(`
      const a = document.createElement('a');
      a.href = 'vxapp://localhost/pomoc';
      a.target = '_blank';
      document.body.append(a);
      a.click();
      return window.open('vxapp://localhost/pomoc') === null && window.open('https://example.com/') === null;`);
    assert.equal(opened, true);
    await sleep(500);
    assert.equal((await session.handles()).length, 1);
    assert.equal(await windowCount(), 1);
    assert.equal(await session.url(), 'vxapp://localhost/');
  });

  await t.test('a link clicked with the middle button, Ctrl or Shift opens nothing and the page stays', async () => {
    // The probe has no link handler of its own: what happens is the window's doing alone.
    await session.run(`document.body.dataset.marker = 'still-here';
      const a = document.createElement('a');
      a.id = 'own-link';
      a.href = '/pomoc';
      a.textContent = 'Pomoc';
      document.body.prepend(a);`);
    for (const [how, click] of [
      ['middle button', { button: 2 }],
      ['Ctrl', { keys: ['ctrl'] }],
      ['Shift', { keys: ['shift'] }],
    ]) {
      await pointerClick(session, '#own-link', click);
      await sleep(500);
      assert.equal(await session.url(), 'vxapp://localhost/', how);
      assert.equal(await session.run('return document.body.dataset.marker;'), 'still-here', how);
      assert.equal((await session.handles()).length, 1, how);
    }
    // The same click without them is an ordinary one: the link loads here.
    await pointerClick(session, '#own-link');
    await waitFor('the link to load', async () => (await session.url()) === 'vxapp://localhost/pomoc');
  });

  await t.test('an address of its own with a lone "%" loads and keeps its commands', async () => {
    // The web view keeps a "%" that starts no escape as it is; only the origin decides.
    await session.run(`location.href = '/?szukaj=100%';`);
    await waitFor('the page at the new address', async () => (await session.url()) === 'vxapp://localhost/?szukaj=100%');
    const answers = await waitFor('the probe', () =>
      session.run(`if (!window.probeResults) return null;
        const style = await fetch('/probe.css?v=1%').then((r) => r.headers.get('content-type'), String);
        return [window.probeResults['typed-array replies'], style];`),
    );
    assert.deepEqual(answers, ['ok', 'text/css']);
  });

  await t.test('a second launch hands over, exits 0 and leaves one window', async () => {
    const second = await launch(PROBE_SHELL, profile, { automation: false });
    const { code, signal } = await second.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    assert.equal(await windowCount(), 1);
  });

  await t.test('a page that never answers is ended by the watchdog after about 5 s, its process too', async () => {
    const pageProcess = Number(
      execFileSync('pgrep', ['-P', String(shell.child.pid), '-f', 'WebKitWebProcess']).toString().trim().split('\n')[0],
    );
    // A script that never ends keeps the page from ever answering, and its process from noticing the program end.
    await session.run('setTimeout(() => { for (;;); }, 100);');
    await sleep(500);
    const asked = Date.now();
    await closeWindow();
    await sleep(1000);
    await closeWindow(); // a second click is swallowed and starts no second watchdog
    const { code, signal, at } = await shell.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    const waited = at - asked;
    assert.ok(waited >= 4800 && waited < 8000, `ended after ${waited} ms`);
    // Ended once gone, or once only its exit status waits to be collected.
    const running = () => {
      try {
        return readFileSync(`/proc/${pageProcess}/stat`, 'utf8').split(') ')[1][0] !== 'Z';
      } catch {
        return false;
      }
    };
    await waitFor('the page process to end with the program', () => !running(), 2000);
  });
});

// The commands answer from worker threads, where their copies of the way back end too. The web engine's reply
// and the JavaScript engine behind it must still be let go of on the window's thread, whichever thread finished
// first: taken down elsewhere, the engine races the window's thread over the engine's own bookkeeping.
test('answers from worker threads let go of the web engine on the window thread', async (t) => {
  const profile = makeProfile();
  profile.env.LD_PRELOAD = MAIN_THREAD_CHECK;
  const shell = await launch(PROBE_SHELL, profile);
  t.after(() => {
    shell.stop();
    profile.remove();
  });
  const { session } = shell;
  await waitFor('the probe', () => session.run('return window.probeResults;'));
  const answered = await session.run(`
    const b = globalThis.__VEXILOR_BRIDGE__;
    for (let i = 0; i < 400; i += 1) await b.invoke(i % 2 ? 'db_read' : 'db_write', new Uint8Array([1, 2, 3]));
    return Array.from(await b.invoke('db_read'));`);
  assert.deepEqual(answered, [1, 2, 3]);
  await sleep(500);
  const offThread = shell.output().split('\n').filter((line) => line.startsWith('let go off the window thread'));
  assert.deepEqual([...new Set(offThread)], []);
});
