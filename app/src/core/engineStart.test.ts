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
