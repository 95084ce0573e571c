// Starts the real shell on the virtual display of virtual-display.sh, drives its window through
// WebKitWebDriver, and reaches the window from outside with the X11 tool. Every shell gets its own
// data, runtime and cache folders.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';

const BUILD = resolve(import.meta.dirname, '../../../build/shell');
export const SHELL = join(BUILD, 'vexilor');
export const PROBE_SHELL = join(BUILD, 'vexilor_probe');
const X11_TOOL = join(BUILD, 'tests/vexilor_x11_tool');
// Preloaded into a shell, reports web engine objects let go of off the window's thread (main_thread_check.cpp).
export const MAIN_THREAD_CHECK = join(BUILD, 'tests/libvexilor_main_thread_check.so');
export const WINDOW_TITLE = 'Vexilor';
export const APP_ID = 'app.vexilor.desktop';

const WINDOW_TIMEOUT_MS = 60000;
const SLOW_WAIT_MS = 5000;

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The shell's web engine starts far slower on a loaded machine than on a quiet one (a test run has
// seen the application take 20 s), so waits are long, and a slow one is reported.
export async function waitFor(what, check, timeoutMs = 60000) {
  const started = Date.now();
  const deadline = started + timeoutMs;
  for (;;) {
    try {
      const value = await check();
      if (value) {
        if (Date.now() - started > SLOW_WAIT_MS) console.log(`${what} came after ${Date.now() - started} ms`);
        return value;
      }
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

/** Folders of one user: the same profile can be launched several times. */
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), 'vexilor-e2e-'));
  return {
    root,
    dataFolder: join(root, 'data', APP_ID),
    env: {
      XDG_DATA_HOME: join(root, 'data'),
      XDG_RUNTIME_DIR: join(root, 'run'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_CONFIG_HOME: join(root, 'config'),
    },
    // WebKit's helper processes can still be writing their caches for a moment after the window's
    // process has gone, so the removal retries; a folder left in the temporary directory fails no test.
    remove: () => {
      try {
        rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      } catch (error) {
        console.warn(`could not remove ${root}: ${error.message}`);
      }
    },
  };
}

function run(binary, args, env) {
  const child = spawn(binary, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal, at: Date.now() })));
  return { child, exited, output: () => output };
}

/**
 * Starts the shell and waits for its window. A cold machine loads the web engine's libraries from disk
 * on the first launch, which can take far longer than a warm one; a shell that ends instead says so at
 * once, with what it printed. One refused by the display server (the test display, not the program) is
 * started again, twice at most.
 */
async function showWindow(binary, profile, inspectorPort, attempt = 1) {
  const shell = run(binary, ['--automation'], { ...profile.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` });
  let gone = null;
  shell.exited.then((end) => (gone = end));
  const deadline = Date.now() + WINDOW_TIMEOUT_MS;
  for (;;) {
    let problem = null;
    if (gone) problem = `the shell ended before its window showed (code ${gone.code}, signal ${gone.signal})`;
    else if ((await windowCount().catch(() => 0)) === 1) return shell;
    else if (Date.now() > deadline) problem = 'timed out waiting for the shell window';
    if (problem) {
      shell.child.kill('SIGKILL');
      if (gone && attempt < 3 && shell.output().includes('cannot open the display')) {
        console.log(`the display refused the shell (attempt ${attempt}); starting it again`);
        await sleep(1000);
        return showWindow(binary, profile, inspectorPort, attempt + 1);
      }
      throw new Error(`${problem}\n--- the shell printed ---\n${shell.output().slice(-4000)}`);
    }
    await sleep(100);
  }
}

/** Launches the shell; with `automation` it also starts a WebDriver session on its window. */
export async function launch(binary, profile, { automation = true } = {}) {
  mkdirSync(profile.env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  if (!automation) return run(binary, [], profile.env);
  const inspectorPort = await freePort();
  const started = Date.now();
  const shell = await showWindow(binary, profile, inspectorPort);
  if (Date.now() - started > SLOW_WAIT_MS) console.log(`the shell window came after ${Date.now() - started} ms`);
  const driverPort = await freePort();
  const driver = run('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {});
  const base = `http://127.0.0.1:${driverPort}`;
  await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok);
  const created = await waitFor('a WebDriver session', () => command(base, 'POST', '/session', { capabilities: {} }));
  const session = new Session(`${base}/session/${created.sessionId}`);
  // The web view's helper processes may outlive a killed shell for a moment and hold its output open.
  const stop = () => {
    for (const { child } of [driver, shell]) {
      child.kill('SIGKILL');
      child.stdout.destroy();
      child.stderr.destroy();
      child.unref();
    }
  };
  return { ...shell, session, stop };
}

async function command(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${value?.error} ${value?.message}`);
  return value;
}

/** The few WebDriver commands the tests need. */
class Session {
  constructor(base) {
    this.base = base;
  }
  call(method, path, body) {
    return command(this.base, method, path, body);
  }
  /** Runs an async function body in the page; `return` gives the value back. */
  run(body, ...args) {
    return this.call('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
          .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`,
      args,
    }).then((answer) => {
      if (answer.error !== undefined) throw new Error(answer.error);
      return answer.value;
    });
  }
  url() {
    return this.call('GET', '/url');
  }
  handles() {
    return this.call('GET', '/window/handles');
  }
  async click(cssSelector) {
    const element = await this.call('POST', '/element', { using: 'css selector', value: cssSelector });
    const id = Object.values(element)[0];
    await this.call('POST', `/element/${id}/click`, {});
  }
}

const x11 = (...args) => promisify(execFile)(X11_TOOL, args);

export async function windowCount() {
  return Number((await x11('count', WINDOW_TITLE)).stdout.trim());
}

/** The window's width and height, and the least the window manager may make them, in pixels. */
export async function windowSize() {
  const [width, height, minWidth, minHeight] = (await x11('size', WINDOW_TITLE)).stdout.trim().split(' ').map(Number);
  return { width, height, minWidth, minHeight };
}

/** The window's close button, as the window manager sends it. */
export function closeWindow() {
  return x11('close', WINDOW_TITLE);
}

/**
 * What every thread of a process is doing, for a test that gives up waiting on it: the debugger's stacks
 * where it can attach, else each thread's kernel wait.
 */
export function threadStacks(pid) {
  try {
    return execFileSync('gdb', ['-p', String(pid), '-batch', '-ex', 'thread apply all bt 30'], {
      timeout: 60000,
      stdio: ['ignore', 'pipe', 'pipe'],
    }).toString();
  } catch (error) {
    try {
      return execFileSync('sh', ['-c', `for t in /proc/${pid}/task/*; do echo "$t $(cat $t/comm) $(cat $t/wchan)"; done`]).toString();
    } catch {
      return `no stacks: ${error.message}`;
    }
  }
}

/**
 * Clicks the middle of the page's element with the real pointer, as a person would: `button` 1 is the
 * primary one, 2 the middle one; `keys` ("ctrl", "shift") are held meanwhile.
 */
export async function pointerClick(session, cssSelector, { button = 1, keys = [] } = {}) {
  const [x, y] = await session.run(
    'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2].map(Math.round);',
    cssSelector,
  );
  await x11('click', WINDOW_TITLE, String(x), String(y), String(button), ...keys);
}

/**
 * Answers the shell's native open dialog ("Otwórz plik") as a person would: types the path (the dialog's
 * location field opens on its first "/") and presses Return, then waits for the dialog to go. The save
 * dialog is not for it: there the typed text would replace only the selected part of the offered name.
 */
export async function answerFileDialog(title, path) {
  const count = async () => Number((await x11('count', title)).stdout.trim());
  await waitFor(`the dialog "${title}"`, async () => (await count()) === 1);
  await x11('type', title, path);
  await waitFor(`the dialog "${title}" to close`, async () => (await count()) === 0);
}

export function screenshot(path) {
  return x11('shot', WINDOW_TITLE, path);
}
