import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { isPublicPath } from '../boot/paths';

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

/** A page with a start-up thread, Web Locks and local storage, at `path`. */
function runWithThread(path: string, { granted = true, handedOff = false, native = false } = {}) {
  const posted: unknown[] = [];
  const workers: string[] = [];
  const lockRequests: { name: string; options: unknown }[] = [];
  const fetched: string[] = [];
  const created: FakeWorker[] = [];
  class FakeWorker {
    onmessage?: (event: { data: unknown }) => void;
    onerror?: (event: { message: string }) => void;
    constructor(url: string, options: { name: string }) {
      workers.push(`${url} ${options.name.split(':')[0]}`);
      created.push(this);
    }
    postMessage(message: unknown) {
      posted.push(message);
    }
  }
  const context: Record<string, unknown> = {
    location: { pathname: path },
    fetch: (url: string) => {
      fetched.push(url);
      return Promise.resolve('response');
    },
    WebAssembly: { compileStreaming: () => Promise.resolve('own module') },
    Worker: FakeWorker,
    __VEXILOR_NATIVE__: native,
    localStorage: { getItem: (key: string) => (handedOff && key === 'vexilor.saveHandedOff' ? 'x' : null) },
    navigator: {
      locks: {
        request: (name: string, ...rest: unknown[]) => {
          const callback = rest.at(-1) as (lock: unknown) => unknown;
          const options = rest.length > 1 ? rest[0] : undefined;
          lockRequests.push({ name, options });
          const ifAvailable = (options as { ifAvailable?: boolean } | undefined)?.ifAvailable;
          callback(granted || !ifAvailable ? { name } : null);
          return Promise.resolve();
        },
      },
    },
  };
  context.globalThis = context;
  runInNewContext(EARLY_SCRIPT, context);
  const boot = context.__vexilorBoot as
    | { lock: Promise<boolean> | null; image: Promise<unknown> | null; verdict: Promise<unknown> | null }
    | undefined;
  return { posted, workers, lockRequests, fetched, boot, worker: () => created[0]!, engine: context.__vexilorEngineStart };
}

describe('early start of the tab lock and the stored image', () => {
  it('takes the tab lock at once and has the stored image read on the thread', async () => {
    const page = runWithThread('/portfolio');
    expect(page.workers).toEqual(['/assets/boot-worker.js read']);
    expect(page.fetched).toEqual(['/sql-wasm-browser.wasm']);
    // First the lock that tells the thread which holder is this page, then the tab lock itself.
    expect(page.lockRequests.map((r) => r.name)).toEqual([expect.stringMatching(/^vexilor-start-/), 'vexilor-db']);
    expect(page.lockRequests[1]?.options).toEqual({ mode: 'exclusive', ifAvailable: true });
    await expect(page.boot?.lock).resolves.toBe(true);
    await expect(page.engine).resolves.toBe('own module');
    await Promise.resolve();
    expect(page.posted).toEqual([{ type: 'engine', module: 'own module' }]);

    const image = { type: 'image', bytes: new Uint8Array([1]), at: 5, readFrom: 3, startedAt: 2 };
    page.worker().onmessage?.({ data: image });
    page.worker().onmessage?.({ data: { type: 'verdict', ok: true, at: 6 } });
    await expect(page.boot?.image).resolves.toBe(image);
    await expect(page.boot?.verdict).resolves.toEqual({ type: 'verdict', ok: true, at: 6 });
  });

  it('takes nothing read when another tab holds the lock', async () => {
    const page = runWithThread('/', { granted: false });
    await expect(page.boot?.lock).resolves.toBe(false);
    await expect(page.boot?.image).resolves.toMatchObject({ failed: expect.any(String) });
    await expect(page.boot?.verdict).resolves.toMatchObject({ failed: expect.any(String) });
  });

  it('reads nothing while a save of the page before may still be under way', async () => {
    const page = runWithThread('/', { handedOff: true });
    expect(page.workers).toEqual(['/assets/boot-worker.js skip']);
    await expect(page.boot?.lock).resolves.toBe(true);
    expect(page.boot?.image).toBeNull();
    expect(page.boot?.verdict).toBeNull();
  });

  it('leaves the demo without lock and storage, and the desktop shell as it was', () => {
    for (const page of [runWithThread('/demo/portfolio'), runWithThread('/', { native: true })]) {
      expect(page.workers).toEqual([]);
      expect(page.lockRequests).toEqual([]);
      expect(page.fetched).toEqual(['/sql-wasm-browser.wasm']);
      expect(page.boot).toBeUndefined();
    }
  });

  it('lets the page read and check by itself when the thread breaks', async () => {
    const page = runWithThread('/');
    await page.boot?.lock;
    page.worker().onerror?.({ message: 'no module workers' });
    await expect(page.boot?.image).resolves.toMatchObject({ failed: expect.any(String) });
    await expect(page.boot?.verdict).resolves.toMatchObject({ failed: expect.any(String) });
  });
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
    __vexilorEngineStart: begun,
  };
  context.globalThis = context;
  runInNewContext(EARLY_SCRIPT, context);
  return { fetched };
}
