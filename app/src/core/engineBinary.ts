import { markStartup } from '../boot/startupMarks';

/** Where the engine's WebAssembly bytes are served from. */
export const CORE_WASM_PATH = '/sql-wasm-browser.wasm';

declare global {
  /** The compile that `engine-start.js` began before the page's scripts had loaded, if it ran. */
  var __vexilorEngineStart: Promise<WebAssembly.Module> | undefined;
}

let compiling: Promise<WebAssembly.Module> | null = null;

async function fetchEngine(): Promise<Response> {
  const response = await fetch(CORE_WASM_PATH);
  if (!response.ok) throw new Error(`Failed to load the database engine: ${response.status} ${response.statusText}`);
  return response;
}

async function compileEngine(early: Promise<WebAssembly.Module> | undefined): Promise<WebAssembly.Module> {
  if (early) {
    try {
      return await early;
    } catch {
      // Compiled again below, where a failure is reported with its own message.
    }
  }
  if (typeof WebAssembly.compileStreaming === 'function') {
    try {
      // Compiled while it downloads; the browser also keeps the compiled code beside its cached copy of
      // the file, so a later start skips most of the compiling. Handing over bytes would lose both.
      return await WebAssembly.compileStreaming(fetchEngine());
    } catch {
      // A web view that cannot stream, or a server that labels the file with another type: compile the
      // bytes instead. A file that cannot be had fails again below, with its own message.
    }
  }
  return WebAssembly.compile(await (await fetchEngine()).arrayBuffer());
}

/**
 * Starts downloading and compiling the engine, once per page; the start-up calls it first of all so it
 * runs beside the tab lock and the storage read. A failed attempt may be retried.
 */
export function startCompilingEngine(): Promise<WebAssembly.Module> {
  if (!compiling) {
    // The early start is taken over once; a retry after a failure fetches anew.
    const early = globalThis.__vexilorEngineStart;
    const attempt = compileEngine(early);
    // Marks the compile as begun, so that the early script, should it run only now, starts none of its own.
    globalThis.__vexilorEngineStart = attempt;
    attempt.then(() => markStartup('engine-compiled')).catch(() => {});
    compiling = attempt;
    attempt.catch(() => {
      if (compiling === attempt) compiling = null;
      if (globalThis.__vexilorEngineStart === attempt) globalThis.__vexilorEngineStart = undefined;
    });
  }
  return compiling;
}
