import { type Core, CoreError, type CoreLogEntry, compiledEngine } from './client';
import type { StagedText } from './coreOps';
import { type EngineReply, type EngineRequest, type FileText, type WarmUpCall, textOf } from './engineProtocol';
import type { CoreArgs, CoreArgsParam, CoreOpName, CoreResult } from './ops';
import { decryptBackup, isEncryptedBackup } from '../lib/protection/encryptedBackup';
import { fileAnswer } from './fileAnswer';
import {
  CorruptPayloadError,
  MalformedEnvelopeError,
  UnsupportedEnvelopeError,
  WrongSecretError,
} from '../lib/protection/errors';

// The envelope's errors, rebuilt from their names on this side of the worker.
const ENVELOPE_ERRORS: Record<string, new (message?: string) => Error> = {
  WrongSecretError,
  CorruptPayloadError,
  MalformedEnvelopeError,
  UnsupportedEnvelopeError,
};

/** The operations that answer a file's text. */
export type FileOpName = { [K in CoreOpName]: CoreResult<K> extends { text: string } ? K : never }[CoreOpName];

/** A file operation's answer with the file as a Blob in place of its text. */
export type FileAnswer<K extends FileOpName> = Omit<CoreResult<K>, 'text'> & { file: Blob };

/** The engine a long job runs on: every answer comes later, so the page keeps painting while it works. */
export interface EngineSession {
  /** Whether the engine runs beside the page's thread (a worker) rather than on it. */
  readonly offThread: boolean;
  call<K extends CoreOpName>(operation: K, ...args: CoreArgsParam<K>): Promise<CoreResult<K>>;
  /**
   * `call` of an operation that writes a file (a backup, an export), answering the file as a Blob: a
   * large file's text is never a string on the page's thread, whose encoding alone held it for a
   * fifth of a second. With `encryptWith`, the file is the text as an encrypted backup under that
   * password (checked by the caller), made where the text is.
   */
  file<K extends FileOpName>(operation: K, args: CoreArgs<K>, encryptWith?: string): Promise<FileAnswer<K>>;
  /** Writes a text (a file) into the engine once; operations take the handle in its place. */
  stage(text: FileText): Promise<StagedText>;
  /** `stage` for a backup file, unless it is an encrypted backup: that is answered 'encrypted', not staged. */
  stageBackup(text: FileText): Promise<StagedText | 'encrypted'>;
  /** Decrypts an encrypted backup with its password and stages its plain text (the envelope's errors otherwise). */
  stageDecrypted(text: FileText, password: string): Promise<StagedText>;
  /** Drops a staged text or a value an operation kept (by its token). */
  release(handle: StagedText | number): Promise<void>;
  /** Keeps the engine (and what it holds under `token`) until `release(token)`. */
  keep(token: number): void;
  /**
   * Makes calls only to compile their code, off the page's thread, before the page makes them (see
   * `warmUp` in lib/db); on the page's own engine nothing, since that would hold the page all the same.
   */
  warmUp(calls: WarmUpCall[]): Promise<void>;
}

// Printed where the page prints its own lines.
function printLogs(logs: CoreLogEntry[]): void {
  for (const entry of logs) {
    const print = console[entry.level] ?? console.log;
    if (entry.detail === undefined) print(entry.message);
    else print(entry.message, entry.detail);
  }
}

type EngineQuestion = EngineRequest extends infer R ? (R extends { id: number } ? Omit<R, 'id'> : never) : never;

/** The engine in a worker, over a copy of the database it is handed. */
export class WorkerEngine implements EngineSession {
  readonly offThread = true;
  readonly #worker: Worker;
  readonly #pending = new Map<number, { resolve: (value: unknown) => void; reject: (error: unknown) => void }>();
  readonly #kept = new Set<number>();
  #next = 1;
  #broken: Error | null = null;
  readonly started: Promise<void>;

  constructor(module: WebAssembly.Module) {
    this.#worker = new Worker(new URL('./engineWorker.ts', import.meta.url), { type: 'module', name: 'vexilor-engine' });
    this.#worker.addEventListener('message', (event: MessageEvent<EngineReply>) => this.#answer(event.data));
    this.#worker.addEventListener('error', (event) => {
      event.preventDefault();
      this.#fail(new Error(`The background engine stopped: ${event.message || 'unknown error'}`));
    });
    this.#worker.addEventListener('messageerror', () => this.#fail(new Error('The background engine sent an unreadable answer')));
    this.started = this.#ask({ kind: 'init', module }).then(() => undefined);
  }

  #answer(reply: EngineReply): void {
    const waiting = this.#pending.get(reply.id);
    if (!waiting) return;
    this.#pending.delete(reply.id);
    if (reply.logs.length > 0) printLogs(reply.logs);
    if (!reply.error) waiting.resolve(reply.value);
    else if (reply.error.kind === 'core')
      waiting.reject(new CoreError(reply.error.code, reply.error.message, reply.error.fields));
    else {
      const Known = ENVELOPE_ERRORS[reply.error.name];
      waiting.reject(Known ? new Known(reply.error.message) : new Error(reply.error.message));
    }
  }

  #fail(error: Error): void {
    this.#broken = error;
    for (const waiting of this.#pending.values()) waiting.reject(error);
    this.#pending.clear();
    this.#worker.terminate();
  }

  #ask(question: EngineQuestion, transfer: Transferable[] = []): Promise<unknown> {
    if (this.#broken) return Promise.reject(this.#broken);
    const id = this.#next++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#worker.postMessage({ ...question, id }, transfer);
    });
  }

  get broken(): boolean {
    return this.#broken !== null;
  }

  holds(token: number): boolean {
    return this.#kept.has(token);
  }

  /** Whether a value is kept in the engine for a later call. */
  get holding(): boolean {
    return this.#kept.size > 0;
  }

  /** Hands over the image (the buffer is moved, not copied: the caller must not use it after). */
  async open(image: Uint8Array | null): Promise<void> {
    const buffer = image ? movable(image) : null;
    await this.#ask({ kind: 'open', image: buffer }, buffer ? [buffer] : []);
  }

  async exportImage(): Promise<Uint8Array> {
    return new Uint8Array((await this.#ask({ kind: 'export' })) as ArrayBuffer);
  }

  call<K extends CoreOpName>(operation: K, ...[args]: CoreArgsParam<K>): Promise<CoreResult<K>> {
    return this.#ask({ kind: 'call', operation, args: args ?? {} }) as Promise<CoreResult<K>>;
  }

  file<K extends FileOpName>(operation: K, args: CoreArgs<K>, encryptWith?: string): Promise<FileAnswer<K>> {
    return this.#ask({ kind: 'file', operation, args, encryptWith }) as Promise<FileAnswer<K>>;
  }

  async stage(text: FileText): Promise<StagedText> {
    const staged = (await this.#ask({ kind: 'stage', text })) as StagedText;
    this.#kept.add(staged.input);
    return staged;
  }

  async stageBackup(text: FileText): Promise<StagedText | 'encrypted'> {
    const staged = (await this.#ask({ kind: 'stageBackup', text })) as StagedText | 'encrypted';
    if (staged !== 'encrypted') this.#kept.add(staged.input);
    return staged;
  }

  async stageDecrypted(text: FileText, password: string): Promise<StagedText> {
    const staged = (await this.#ask({ kind: 'stageDecrypted', text, password })) as StagedText;
    this.#kept.add(staged.input);
    return staged;
  }

  keep(token: number): void {
    this.#kept.add(token);
  }

  async warmUp(calls: WarmUpCall[]): Promise<void> {
    await this.#ask({ kind: 'warmUp', calls });
  }

  async release(handle: StagedText | number): Promise<void> {
    const id = typeof handle === 'number' ? handle : handle.input;
    if (!this.#kept.delete(id)) return;
    await this.#ask({ kind: 'release', handle: id });
  }

  terminate(): void {
    this.#fail(new Error('The background engine was closed'));
  }
}

/** An image's own whole buffer, or a copy of it when it is a view into a larger one. */
function movable(image: Uint8Array): ArrayBuffer {
  if (image.byteOffset === 0 && image.byteLength === image.buffer.byteLength && image.buffer instanceof ArrayBuffer) {
    return image.buffer;
  }
  return image.slice().buffer;
}

/**
 * The page's own engine behind the same asynchronous face: where a worker cannot be had (the unit
 * tests under Node, a web view without module workers) the job runs on the page's thread as before.
 */
export class PageEngine implements EngineSession {
  readonly offThread = false;
  readonly #core: Core;
  // Shared by every job on the page's engine: what one keeps, a later one releases.
  static readonly #kept = new Set<number>();

  constructor(core: Core) {
    this.#core = core;
  }

  static holds(token: number): boolean {
    return PageEngine.#kept.has(token);
  }

  call<K extends CoreOpName>(operation: K, ...args: CoreArgsParam<K>): Promise<CoreResult<K>> {
    try {
      return Promise.resolve(this.#core.call(operation, ...args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  async file<K extends FileOpName>(operation: K, args: CoreArgs<K>, encryptWith?: string): Promise<FileAnswer<K>> {
    const answer = (this.#core.call as (op: K, args: CoreArgs<K>) => CoreResult<K>)(operation, args);
    return fileAnswer(answer as CoreResult<K> & { text: string }, encryptWith);
  }

  async stage(file: FileText): Promise<StagedText> {
    const staged = this.#core.stage(await textOf(file));
    PageEngine.#kept.add(staged.input);
    return staged;
  }

  async stageBackup(file: FileText): Promise<StagedText | 'encrypted'> {
    const text = await textOf(file);
    return isEncryptedBackup(text) ? 'encrypted' : this.stage(text);
  }

  async stageDecrypted(file: FileText, password: string): Promise<StagedText> {
    return this.stage(await decryptBackup(await textOf(file), password));
  }

  release(handle: StagedText | number): Promise<void> {
    const id = typeof handle === 'number' ? handle : handle.input;
    if (PageEngine.#kept.delete(id)) this.#core.release(id);
    return Promise.resolve();
  }

  keep(token: number): void {
    PageEngine.#kept.add(token);
  }

  warmUp(): Promise<void> {
    return Promise.resolve();
  }
}

/** How long a starting worker may take to answer before long jobs run on the page instead. */
const WORKER_START_MS = 20_000;

/** Whether this page can run module workers at all. */
export const workersAvailable = (): boolean => typeof Worker !== 'undefined';

/** Starts a background engine from the page's compiled engine; null when none can be started. */
export async function startWorkerEngine(): Promise<WorkerEngine | null> {
  if (!workersAvailable()) return null;
  try {
    const engine = new WorkerEngine(await compiledEngine());
    // A web view that accepts the worker but never runs it must not hold every long job for good.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const silent = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error('no answer')), WORKER_START_MS);
    });
    try {
      await Promise.race([engine.started, silent]);
    } catch (error) {
      engine.terminate();
      throw error;
    } finally {
      clearTimeout(timer);
    }
    return engine;
  } catch (error) {
    console.warn('[DB] Background engine unavailable, long jobs run on the page:', error);
    return null;
  }
}
