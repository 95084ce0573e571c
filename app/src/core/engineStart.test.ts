import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEMO_PATH, isPublicPath } from '../boot/paths';
import { type EarlyStart, TAB_LOCK_NAME } from '../boot/tabLock';
import { HANDOFF_MARK_KEY } from '../lib/db/saveHandoff';
import { DB_FILE_NAME } from '../lib/db/storage';

const EARLY_SCRIPT = readFileSync(resolve(process.cwd(), 'public/engine-start.js'), 'utf8');

/** Runs the page's early engine script as the browser would, on a page at `path`. */
function runEarlyScript(path: string) {
  const fetched: string[] = [];
  const compiled = Promise.resolve('module');
  const context: Record<string, unknown> = {
    location: { pathname: path },
    fetch: (url: string) => {
      fetched.push(url);
      return Promise.resolve('response');
    },
    WebAssembly: { compileStreaming: () => compiled },
    setTimeout: () => 0,
  };
  context.globalThis = context;
  runInNewContext(EARLY_SCRIPT, context);
  return { fetched, started: context.__vexilorEngineStart };
}

describe('early engine start', () => {
  it.each(['/', '/portfolio', '/demo', '/demo/portfolio', '/pomoc/x', '/zrodla', '/zrodla/', '/prywatnosc', '/pomoc'])(
    'on %s starts the engine exactly when the page opens a database',
    (path) => {
      const { fetched, started } = runEarlyScript(path);
      const opens = !isPublicPath(path);
      expect(fetched).toEqual(opens ? ['/sql-wasm-browser.wasm'] : []);
      expect(started !== undefined).toBe(opens);
    },
  );
});

describe('the loader takes the early start over', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
    globalThis.__vexilorEngineStart = undefined;
  });

  const stubCompile = () => {
    const own = {} as WebAssembly.Module;
    const fetchSpy = vi.fn(async () => new Response(new Uint8Array([0, 97, 115, 109])));
    vi.stubGlobal('fetch', fetchSpy);
    vi.stubGlobal('WebAssembly', { ...WebAssembly, compileStreaming: vi.fn(async () => own) });
    return { own, fetchSpy };
  };

  it('uses the early compile and fetches nothing more', async () => {
    const { fetchSpy } = stubCompile();
    const early = {} as WebAssembly.Module;
    globalThis.__vexilorEngineStart = Promise.resolve(early);
    const { startCompilingEngine } = await import('./engineBinary');
    await expect(startCompilingEngine()).resolves.toBe(early);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('compiles by itself when the early start failed', async () => {
    const { own, fetchSpy } = stubCompile();
    const failed = Promise.reject(new Error('404'));
    failed.catch(() => {});
    globalThis.__vexilorEngineStart = failed;
    const { startCompilingEngine } = await import('./engineBinary');
    await expect(startCompilingEngine()).resolves.toBe(own);
    expect(fetchSpy).toHaveBeenCalledTimes(1);
  });

  it('marks the compile as begun, so a late early script starts none of its own', async () => {
    stubCompile();
    const { startCompilingEngine } = await import('./engineBinary');
    const compiling = startCompilingEngine();
    expect(globalThis.__vexilorEngineStart).toBe(compiling);
    const { fetched } = runEarlyScriptIn(globalThis.__vexilorEngineStart);
    expect(fetched).toEqual([]);
    await compiling;
  });
});

/** The early script on the application path of a page whose loader has begun compiling already. */
function runEarlyScriptIn(begun: unknown) {
  const fetched: string[] = [];
  const context: Record<string, unknown> = {
    location: { pathname: '/' },
    fetch: (url: string) => fetched.push(url),
    WebAssembly: { compileStreaming: () => Promise.resolve() },
    setTimeout: () => 0,
    __vexilorEngineStart: begun,
  };
  context.globalThis = context;
  runInNewContext(EARLY_SCRIPT, context);
  return { fetched };
}

interface StoreOptions {
  path?: string;
  granted?: boolean;
  stored?: Uint8Array | null;
  handedOff?: boolean;
  native?: boolean;
  taken?: boolean;
}

/** The early script on a page with a lock manager, a file store and local storage standing in. */
function runEarlyScriptWithStore({ path = '/', granted = true, stored = null, handedOff = false, native, taken }: StoreOptions) {
  const asked: { name: string; options: unknown }[] = [];
  const opened: string[] = [];
  let released = false;
  const directory = {
    getFileHandle: async (name: string) => {
      opened.push(name);
      if (stored === null) throw new DOMException('not found', 'NotFoundError');
      return { getFile: async () => new Blob([stored as Uint8Array<ArrayBuffer>]) };
    },
  };
  const context: Record<string, unknown> = {
    location: { pathname: path },
    fetch: () => Promise.resolve('response'),
    WebAssembly: { compileStreaming: () => Promise.resolve('module') },
    navigator: {
      locks: {
        request: (name: string, options: unknown, callback: (lock: unknown) => unknown) => {
          asked.push({ name, options });
          // The callback's promise, made in the script's own realm: the lock is held until it settles.
          const held = callback(granted ? { name } : null) as PromiseLike<unknown> | undefined;
          void held?.then(() => {
            released = true;
          });
          return Promise.resolve();
        },
      },
      storage: { getDirectory: async () => directory },
    },
    localStorage: { getItem: (key: string) => (handedOff && key === HANDOFF_MARK_KEY ? 'page-1' : null) },
    setTimeout,
    ...(native ? { __VEXILOR_NATIVE__: true } : {}),
    ...(taken ? { __vexilorEarlyStart: null } : {}),
  };
  context.globalThis = context;
  runInNewContext(EARLY_SCRIPT, context);
  return { asked, opened, early: context.__vexilorEarlyStart as EarlyStart | null | undefined, holds: () => granted && !released };
}

describe('early tab lock and stored image', () => {
  it('takes the lock without waiting and reads the stored image of the application path', async () => {
    const { asked, opened, early } = runEarlyScriptWithStore({ stored: new Uint8Array([1, 2, 3]) });
    expect(asked).toEqual([{ name: TAB_LOCK_NAME, options: { mode: 'exclusive', ifAvailable: true } }]);
    expect(await early?.lock).toBe(true);
    expect(Array.from((await early?.image) ?? [])).toEqual([1, 2, 3]);
    expect(opened).toEqual([DB_FILE_NAME]);
  });

  it('holds the lock for good once the page keeps it, and lets it go when the page does not come in time', async () => {
    vi.useFakeTimers();
    try {
      for (const keptInTime of [true, false]) {
        const { early, holds } = runEarlyScriptWithStore({});
        await early?.lock;
        if (keptInTime) expect(early?.keep()).toBe(true);
        await vi.advanceTimersByTimeAsync(10_000);
        expect(holds()).toBe(keptInTime);
        expect(early?.keep()).toBe(keptInTime);
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['nothing stored', { stored: null }, null],
    ['the lock held by another tab', { granted: false }, undefined],
    ['a save handed over by the page just left', { handedOff: true, stored: new Uint8Array([1]) }, undefined],
  ])('answers the page with %s', async (_case, options, image) => {
    const { early, opened } = runEarlyScriptWithStore(options);
    expect(await early?.image).toBe(image);
    expect(opened).toEqual(image === null ? [DB_FILE_NAME] : []);
  });

  it.each([
    ['the demo', { path: DEMO_PATH }],
    ['a demo screen', { path: `${DEMO_PATH}/portfel` }],
    ['a public page', { path: '/pomoc' }],
    ['the desktop shell', { native: true }],
    ['a page that went on without it', { taken: true }],
  ])('asks for no lock on %s', (_case, options) => {
    const { asked, early } = runEarlyScriptWithStore(options);
    expect(asked).toEqual([]);
    expect(early ?? null).toBeNull();
  });
});
