import createVexilorCore, { type VexilorCoreModule } from '@core-wasm';
import { startCompilingEngine } from './engineBinary';
import {
  CORE_ERROR_CODES,
  type CoreArgsParam,
  type CoreCaller,
  type CoreErrorCode,
  type CoreOpName,
  type CoreResult,
  type PlainOp,
} from './ops';
import type { StagedText } from './coreOps';

export type { CoreErrorCode, StagedText };

const encoder = new TextEncoder();
/** From this length on, a text is encoded by the platform rather than by the module's own loop. */
const LONG_TEXT = 4096;

export { CORE_WASM_PATH } from './engineBinary';

export interface CoreLogEntry {
  level: 'log' | 'warn' | 'error';
  message: string;
  detail?: unknown;
}

interface Envelope<T> {
  result?: T;
  error?: { code: CoreErrorCode; message: string; fields?: Record<string, unknown> };
  logs?: CoreLogEntry[];
}

/** A failure reported by the core. `code` tells kinds apart; `message` is the core's text. */
export class CoreError extends Error {
  readonly code: CoreErrorCode;
  readonly fields: Record<string, unknown>;
  constructor(code: CoreErrorCode, message: string, fields: Record<string, unknown> = {}) {
    super(message);
    this.name = 'CoreError';
    // A code this page does not know (a newer core) is reported as internal, never passed on unchecked.
    this.code = (CORE_ERROR_CODES as readonly string[]).includes(code) ? code : 'internal';
    this.fields = fields;
  }
}

/** Prints the core's log lines to the console, where the page's own lines go. */
function printLogs(logs: CoreLogEntry[] | undefined): void {
  for (const entry of logs ?? []) {
    const print = console[entry.level] ?? console.log;
    if (entry.detail === undefined) print(entry.message);
    else print(entry.message, entry.detail);
  }
}

/**
 * The engine behind the page: the one in-memory database and every computation. All calls are
 * synchronous once the module is loaded; failures throw `CoreError`.
 */
export class Core implements CoreCaller<CoreOpName> {
  readonly #m: VexilorCoreModule;
  readonly #printLogs: (logs: CoreLogEntry[] | undefined) => void;

  /** `onLogs` takes the core's log lines (a background engine sends them to the page to print). */
  constructor(module: VexilorCoreModule, onLogs: (logs: CoreLogEntry[] | undefined) => void = printLogs) {
    this.#m = module;
    this.#printLogs = onLogs;
  }

  #take<T>(ptr: number): T {
    if (!ptr) throw new CoreError('internal', 'The core ran out of memory');
    const text = this.#m.UTF8ToString(ptr);
    this.#m._vx_free(ptr);
    const envelope = JSON.parse(text) as Envelope<T>;
    this.#printLogs(envelope.logs);
    if (envelope.error) throw new CoreError(envelope.error.code, envelope.error.message, envelope.error.fields ?? {});
    return envelope.result as T;
  }

  #string(text: string): number {
    if (text.length >= LONG_TEXT) return this.#encodeLong(text);
    const size = this.#m.lengthBytesUTF8(text) + 1;
    const ptr = this.#m._vx_malloc(size);
    if (!ptr) throw new CoreError('internal', 'The core ran out of memory');
    this.#m.stringToUTF8(text, ptr, size);
    return ptr;
  }

  /**
   * A long text written by the platform's encoder straight into the engine's memory (`encode` would
   * make a copy outside it first, at several times the cost). Room for an eighth more bytes than
   * characters holds most texts; one with more characters beyond ASCII moves to room for the rest at
   * three bytes each.
   */
  #encodeLong(text: string): number {
    const room = text.length + (text.length >> 3) + 16;
    const ptr = this.#m._vx_malloc(room);
    if (!ptr) throw new CoreError('internal', 'The core ran out of memory');
    const first = encoder.encodeInto(text, this.#m.HEAPU8.subarray(ptr, ptr + room - 1));
    if (first.read === text.length) {
      this.#m.HEAPU8[ptr + first.written] = 0;
      return ptr;
    }
    const rest = (text.length - first.read) * 3;
    const bigger = this.#m._vx_malloc(first.written + rest + 1);
    if (!bigger) {
      this.#m._vx_free(ptr);
      throw new CoreError('internal', 'The core ran out of memory');
    }
    const heap = this.#m.HEAPU8;
    heap.copyWithin(bigger, ptr, ptr + first.written);
    this.#m._vx_free(ptr);
    const at = bigger + first.written;
    const second = encoder.encodeInto(text.slice(first.read), heap.subarray(at, at + rest));
    heap[at + second.written] = 0;
    return bigger;
  }

  /**
   * Writes a text (a file the user picked) straight into the engine's memory, once: operations that
   * read a whole file take the handle in place of the text, so it never travels inside a JSON
   * argument. The handle lasts until `release`.
   */
  stage(text: string): StagedText {
    return this.stageBytes(encoder.encode(text));
  }

  /** `stage` for a text already in UTF-8 (a file's bytes): written into the engine once. */
  stageBytes(bytes: Uint8Array): StagedText {
    const id = this.#m._vx_input(bytes.length);
    if (!id) throw new CoreError('internal', 'The core ran out of memory');
    this.#m.HEAPU8.set(bytes, this.#m._vx_input_data(id));
    return { input: id };
  }

  /** Drops a staged text, or a value an operation kept for a later call (by its token). */
  release(handle: StagedText | number): void {
    this.#m._vx_release(typeof handle === 'number' ? handle : handle.input);
  }

  /**
   * Opens the database from an image; null or zero bytes open an empty database. `exported` marks an
   * image this same engine build exported a moment ago (the background engine's result), which skips
   * the check of every page that any other image gets.
   */
  open(image: Uint8Array | null, { exported = false }: { exported?: boolean } = {}): void {
    if (!image || image.length === 0) {
      this.#take<null>(this.#m._vx_open(0, 0));
      return;
    }
    // Written straight into the room that the engine, given exactly it, keeps as the database: a large
    // image is copied into the engine once, not twice. The engine owns the room from the opening on,
    // whether it succeeds or fails.
    const ptr = this.#m._vx_image_alloc(image.length);
    if (!ptr) throw new CoreError('internal', 'The core ran out of memory');
    this.#m.HEAPU8.set(image, ptr);
    this.#take<null>((exported ? this.#m._vx_open_exported : this.#m._vx_open)(ptr, image.length));
  }

  /**
   * The whole database as one image, copied once out of the engine: into a new buffer, or into the one
   * `into` hands out for the image's length.
   */
  exportImage(into?: (length: number) => Uint8Array): Uint8Array {
    const { ptr, len } = this.#take<{ ptr: number; len: number }>(this.#m._vx_export());
    try {
      const image = this.#m.HEAPU8.subarray(ptr, ptr + len);
      if (!into) return image.slice();
      const target = into(len);
      target.set(image);
      return target;
    } finally {
      this.#m._vx_release_export();
    }
  }

  /**
   * Lends the whole database image inside the engine's memory to `lend`, without copying it out. The view
   * is valid only until `lend` returns: it may start work that copies the bytes at once (Web Crypto does),
   * but must not keep it.
   */
  withImage<T>(lend: (image: Uint8Array) => T): T {
    const { ptr, len } = this.#take<{ ptr: number; len: number }>(this.#m._vx_export());
    try {
      return lend(this.#m.HEAPU8.subarray(ptr, ptr + len));
    } finally {
      this.#m._vx_release_export();
    }
  }

  close(): void {
    this.#take<null>(this.#m._vx_close());
  }

  /** Any operation; the page reaches write operations only through its write entry points. */
  call<K extends CoreOpName>(operation: K, ...[args]: CoreArgsParam<K>): CoreResult<K> {
    const op = this.#string(operation);
    let argsPtr = 0;
    try {
      argsPtr = this.#string(argumentsJson(args));
      return this.#take<CoreResult<K>>(this.#m._vx_call(op, argsPtr));
    } finally {
      this.#m._vx_free(op);
      if (argsPtr) this.#m._vx_free(argsPtr);
    }
  }
}

/**
 * The arguments as JSON text. Half of a surrogate pair (an emoji cut in two by a paste or an edit) is
 * written by JSON.stringify as an escape no UTF-8 reader accepts, so the core would refuse the whole
 * call, the form or the search with it; it goes as U+FFFD instead, as the platform's text encoder
 * writes such a half.
 */
export function argumentsJson(args: unknown): string {
  const text = JSON.stringify(args ?? {});
  if (!text.includes('\\ud')) return text;
  // Only an odd run of backslashes is an escape; an even one is the user's own backslashes.
  return text.replace(/(\\+)ud[89a-f][0-9a-f]{2}/g, (whole, slashes: string) =>
    slashes.length % 2 === 1 ? `${slashes.slice(1)}\uFFFD` : whole,
  );
}

/** The engine as bytes, or already compiled. */
type BinaryLoader = () => Promise<ArrayBuffer | Uint8Array | WebAssembly.Module>;

let loadBinary: BinaryLoader = startCompilingEngine;
let loading: Promise<Core> | null = null;
let loaded: Core | null = null;

/** Replaces how the engine's bytes are obtained (Node reads them from disk). */
export function setCoreBinaryLoader(loader: BinaryLoader): void {
  loadBinary = loader;
  loading = null;
  loaded = null;
}

/** Instantiates the engine from bytes, or from a module compiled already. */
function createModule(binary: ArrayBuffer | Uint8Array | WebAssembly.Module): Promise<VexilorCoreModule> {
  if (!(binary instanceof WebAssembly.Module)) return createVexilorCore({ wasmBinary: binary });
  // The module's own promise never hears of a failed instantiation that it did not start itself.
  let fail: (error: unknown) => void = () => {};
  const failure = new Promise<never>((_, reject) => {
    fail = reject;
  });
  const created = createVexilorCore({
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(binary, imports).then((instance) => receive(instance, binary), fail);
      return {};
    },
  });
  return Promise.race([created, failure]);
}

/** A new engine of its own from the compiled module (a worker's). */
export async function coreFromModule(
  module: WebAssembly.Module,
  onLogs?: (logs: CoreLogEntry[] | undefined) => void,
): Promise<Core> {
  return new Core(await createModule(module), onLogs);
}

/** The compiled engine the page runs, for a background engine to instantiate again. */
export async function compiledEngine(): Promise<WebAssembly.Module> {
  const binary = await loadBinary();
  return binary instanceof WebAssembly.Module ? binary : WebAssembly.compile(binary as BufferSource);
}

/** Loads the engine once per page. A failed load may be retried. */
export function loadCore(): Promise<Core> {
  loading ??= (async () => {
    const core = new Core(await createModule(await loadBinary()));
    loaded = core;
    return core;
  })();
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

/** `Core.stage` on the loaded engine. */
export function stageText(text: string): StagedText {
  if (!loaded) throw new Error('The core is not loaded yet. Await loadCore() first.');
  return loaded.stage(text);
}

/** `Core.release` on the loaded engine; nothing before it is loaded. */
export function releaseStaged(handle: StagedText | number): void {
  loaded?.release(handle);
}

/** The engine as offered for computations that need no database. */
export type PlainCore = CoreCaller<PlainOp>;

/** `loadCore` for code that only computes: the handle offers the operations that need no database. */
export const loadPlainCore = (): Promise<PlainCore> => loadCore();

/**
 * The engine for computations that need no database (money, dates, texts), once `loadCore` has
 * finished; every path that shows screens loads it before the first one renders.
 */
export function getLoadedCore(): PlainCore {
  if (!loaded) throw new Error('The core is not loaded yet. Await loadCore() first.');
  return loaded;
}
