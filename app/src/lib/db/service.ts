import { isDemoMode, showCriticalError } from '../../boot/environment';
import { markStartup } from '../../boot/startupMarks';
import { type Core, loadCore } from '../../core/client';
import { type EngineSession, PageEngine, type WorkerEngine, startWorkerEngine } from '../../core/backgroundEngine';
import { CorruptDatabaseError, DatabaseLockedError, UnsupportedDatabaseError } from '../protection/errors';
import { nextTask } from '../platform/nextTask';
import { reloadPage } from '../platform/platform';
import {
  type ProtectionKeyState,
  classifyEnvelope,
  forgetKeyState,
  getKeyState,
  hasEnvelopeMagic,
  isProtectionEnabled,
  openImage,
  sealImage,
  setKeyState,
} from './keyState';
import type { CoreArgsParam, CoreResult, NoDatabaseOp, ReadOp } from '../../core/ops';
import { RelataDb, RelataWriter } from './relata';
import { canHandOffSave, handOffSave } from './saveHandoff';
import { sealPartsWithKeyState, startSeal } from '../protection/envelope';
import { type ImageParts, getDbStorage, type StoragePersistence, takeStoredImageRead, writeImageParts } from './storage';

export type SaveStatus = 'ok' | 'failed' | 'disabled';
export type StoredDatabaseState = 'unavailable' | 'absent' | 'plain' | 'encrypted' | 'unsupported' | 'corrupt';

export const SAVE_DEBOUNCE_MS = 1000;
export const SAVE_RETRY_DELAYS_MS = [5000, 30000, 60000] as const;
export const DB_SYNC_CHANNEL = 'vexilor-db-sync';

const NOT_INITIALIZED = 'Relata not initialized. Call initializeDatabase() first.';

/** Page-wide announcements: `db-updated`, `save-status-changed`, `protection-changed`, `network-log-updated`. */
export const dbEvents = new EventTarget();

// Another window that hears a change on this channel re-reads its own database. This window listens on
// the same object it posts from, which never hears its own messages: a change made here is announced
// here once, through `dbEvents`, not a second time as an echo from the channel.
const channel: BroadcastChannel | null =
  typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel(DB_SYNC_CHANNEL);

/** Calls `listener` on each change announced by another window; returns the unsubscribe. */
export function onOtherWindowChange(listener: () => void): () => void {
  if (!channel) return () => {};
  const onMessage = (event: MessageEvent) => {
    const data: unknown = event.data;
    const type = typeof data === 'string' ? data : (data as { type?: unknown } | null)?.type;
    if (type === 'db-updated') listener();
  };
  channel.addEventListener('message', onMessage);
  return () => channel.removeEventListener('message', onMessage);
}

/** The exec handle: runs read operations of the core on the open database. */
export interface ExecHandle {
  exec<K extends ReadOp>(operation: K, ...args: CoreArgsParam<K>): CoreResult<K>;
}

interface State {
  core: Core | null;
  relata: RelataDb | null;
  writer: RelataWriter | null;
  exec: ExecHandle | null;
  opening: Promise<void> | null;
  startingUp: boolean;
  debounceTimer: ReturnType<typeof setTimeout> | null;
  writeChain: Promise<void>;
  /** Writes appended to the chain that have not settled yet. */
  writesUnderWay: number;
  retryTimer: ReturnType<typeof setTimeout> | null;
  failedWrites: number;
  storageOff: boolean;
  saveStatus: SaveStatus;
  cachedImage: { bytes: Uint8Array | null } | null;
  listening: boolean;
  /** The background engine's start (its worker), once asked for; it resolves to null where none can run. */
  background: Promise<WorkerEngine | null> | null;
  /** The background jobs, one after the other. */
  jobChain: Promise<unknown>;
  /** Background jobs asked for and not yet ended, waiting ones included. */
  jobsUnderWay: number;
  /** Set while a background job's writes are on their way into the page's database: page writes wait. */
  exclusive: Promise<void> | null;
  /** Network-log writes that came while page writes waited, made once they may. */
  deferredQuiet: (() => void)[];
  /** Background writes (an import, a restore) asked for and not yet ended, each settling without failing. */
  backgroundWrites: Set<Promise<void>>;
}

const state: State = {
  core: null,
  relata: null,
  writer: null,
  exec: null,
  opening: null,
  startingUp: false,
  debounceTimer: null,
  writeChain: Promise.resolve(),
  writesUnderWay: 0,
  retryTimer: null,
  failedWrites: 0,
  storageOff: false,
  saveStatus: 'ok',
  cachedImage: null,
  listening: false,
  background: null,
  jobChain: Promise.resolve(),
  jobsUnderWay: 0,
  exclusive: null,
  deferredQuiet: [],
  backgroundWrites: new Set(),
};

globalThis.dbReady = false;

function setSaveStatus(next: SaveStatus): void {
  if (state.saveStatus === next) return;
  state.saveStatus = next;
  dbEvents.dispatchEvent(new Event('save-status-changed'));
}

async function loadStoredImage(): Promise<Uint8Array | null> {
  if (isDemoMode()) {
    state.storageOff = true;
    return null;
  }
  const { available, bytes } = await takeStoredImageRead();
  if (!available) {
    state.storageOff = true;
    setSaveStatus('disabled');
    console.log('[DB] Storage unavailable, starting fresh in memory');
    return null;
  }
  return bytes;
}

export function isStorageUsable(): boolean {
  return !state.storageOff;
}

export async function getStoredDatabaseState(): Promise<StoredDatabaseState> {
  const bytes = await loadStoredImage();
  state.cachedImage = { bytes };
  if (state.storageOff) return 'unavailable';
  if (!bytes) return 'absent';
  if (!hasEnvelopeMagic(bytes)) return 'plain';
  return classifyEnvelope(bytes);
}

function isProtectionError(error: unknown): boolean {
  return (
    error instanceof DatabaseLockedError ||
    error instanceof CorruptDatabaseError ||
    error instanceof UnsupportedDatabaseError
  );
}

async function open(): Promise<void> {
  console.log('[DB] Initializing database with SQLite WASM...');
  // The persistence request never fails and nothing waits for its answer (a browser may take its time).
  if (!isDemoMode()) void getDbStorage().requestPersistence();
  const core = await loadCore();

  let bytes: Uint8Array | null;
  if (state.cachedImage) {
    bytes = state.cachedImage.bytes;
    state.cachedImage = null;
  } else {
    bytes = await loadStoredImage();
  }
  // The demo's database is made anew: where a worker runs, there, so the page's thread does not spend
  // the first compiling of the engine's building code on a database the demo's data replaces next.
  const built = isDemoMode() && !bytes ? await newDatabaseInBackground() : null;
  if (bytes && hasEnvelopeMagic(bytes)) {
    const stored = bytes;
    try {
      bytes = await openImage(stored);
    } catch (error) {
      // Kept so that an unlock and a second opening need not read storage again.
      if (error instanceof DatabaseLockedError) state.cachedImage = { bytes: stored };
      throw error;
    }
  }

  if (built) core.open(built, { exported: true });
  else core.open(bytes);
  markStartup('database-opened');
  state.core = core;
  state.relata = new RelataDb(core);
  state.writer = new RelataWriter(core);
  console.log('[DB] Database initialized successfully');

  const now = Date.now();
  state.startingUp = true;
  try {
    core.call('db.migrate');
    if (!isDemoMode()) core.call('db.seedAssets', { now });
    core.call('db.ensureDefaultAccount', { now });
  } finally {
    state.startingUp = false;
  }
  markStartup('database-migrated');

  state.exec = { exec: (operation, ...args) => core.call(operation, ...args) };
  if (!state.listening && typeof document !== 'undefined') {
    state.listening = true;
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') saveNow();
    });
    window.addEventListener('pagehide', () => saveNow(true));
  }
}

/** Opens the database once; concurrent callers share the opening, a failed opening can be retried. */
export function initializeDatabase(): Promise<void> {
  if (state.exec) return Promise.resolve();
  if (state.opening) return state.opening;
  const opening = open()
    .catch((error: unknown) => {
      // A half-opened database must not be used or saved.
      if (!state.exec) dropDatabase();
      if (isProtectionError(error)) throw error;
      console.error('[DB] Failed to initialize database:', error);
      showCriticalError();
      throw error;
    })
    .finally(() => {
      state.opening = null;
    });
  state.opening = opening;
  return opening;
}

function dropDatabase(): void {
  try {
    state.core?.close();
  } catch {
    // Closing an engine that failed to open has nothing left to release.
  }
  state.core = null;
  state.relata = null;
  state.writer = null;
  state.exec = null;
}

export function getDatabaseReadyPromise(): Promise<void> {
  if (state.exec) return Promise.resolve();
  return state.opening ?? initializeDatabase();
}

export const isDatabaseInitialized = (): boolean => state.exec !== null;
export const isDatabaseInitializing = (): boolean => state.opening !== null;
export const isDatabaseReady = (): boolean => state.exec !== null && state.opening === null && !state.startingUp;

export function getDatabase(): ExecHandle {
  if (!state.exec) throw new Error('Database not initialized. Call initializeDatabase() first.');
  return state.exec;
}

/**
 * Runs an operation that needs no database, or one that writes only to an open database, before the
 * database opens (the diagnostics page's connection test): its writes are then skipped by the core.
 */
export async function callWithoutDatabase<K extends NoDatabaseOp>(
  operation: K,
  ...args: CoreArgsParam<K>
): Promise<CoreResult<K>> {
  return (await loadCore()).call(operation, ...args);
}

export function getRelataDb(): RelataDb {
  if (!state.relata) throw new Error(NOT_INITIALIZED);
  return state.relata;
}

function notifyChange(): void {
  if (!state.relata || state.startingUp) return;
  if (isDemoMode()) {
    dbEvents.dispatchEvent(new Event('db-updated'));
    return;
  }
  channel?.postMessage('db-updated');
  dbEvents.dispatchEvent(new Event('db-updated'));
  scheduleSave();
}

/**
 * The write entry point for user data and settings. The change runs inside one transaction of the
 * engine: when it throws, every write it made is rolled back, nothing is announced and nothing is
 * saved. `fn` runs synchronously; writes it starts after returning are not covered.
 */
export async function relataMutate<T>(fn: (db: RelataWriter) => T): Promise<T> {
  if (state.exclusive) await writesOpen();
  return mutate(fn, () => true);
}

/**
 * `relataMutate` for a change that may turn out to write nothing (a rate that was already cached, a
 * download that brought no new day): announced and saved only when `wrote` says the result wrote.
 */
export async function relataMutateIf<T>(fn: (db: RelataWriter) => T, wrote: (result: T) => boolean): Promise<T> {
  if (state.exclusive) await writesOpen();
  return mutate(fn, wrote);
}

/** Waits while a background job's writes are on their way in: a page write now would be lost with the swap. */
async function writesOpen(): Promise<void> {
  while (state.exclusive) await state.exclusive;
}

function mutate<T>(fn: (db: RelataWriter) => T, wrote: (result: T) => boolean): T {
  const relata = state.writer;
  const core = state.core;
  if (!relata || !core) throw new Error(NOT_INITIALIZED);
  core.call('core.begin');
  let result: T;
  try {
    result = fn(relata);
  } catch (error) {
    core.call('core.rollback');
    throw error;
  }
  core.call('core.commit');
  if (wrote(result)) notifyChange();
  return result;
}

/** The write entry point of the network log: saved, but announced only as `network-log-updated`. */
export function quietMutate<T>(fn: (db: RelataWriter) => T): T | null {
  if (!state.writer || !isDatabaseReady()) return null;
  if (state.exclusive) {
    state.deferredQuiet.push(() => void quietMutate(fn));
    return null;
  }
  const result = fn(state.writer);
  scheduleSave();
  dbEvents.dispatchEvent(new Event('network-log-updated'));
  return result;
}

function backgroundEngine(): Promise<WorkerEngine | null> {
  state.background ??= startWorkerEngine();
  return state.background;
}

/**
 * Closes an idle background engine (its memory goes back), or one that stopped working. Not while a
 * job runs on it or waits for it: a value let go between jobs (a preview closed, a file imported)
 * would otherwise take the engine from under the job, which then failed for no fault of its own. The
 * last job to end closes it.
 */
async function retireBackground(): Promise<void> {
  const worker = await state.background;
  if (!worker || (!worker.broken && (worker.holding || state.jobsUnderWay > 0))) return;
  worker.terminate();
  state.background = null;
}

/**
 * Gives the background engine a copy of the page's database, and the bond data the page's engine
 * values bonds with (a downloaded file, stored in the database, stands in for the built-in one).
 */
async function handOver(worker: WorkerEngine, core: Core): Promise<void> {
  await worker.open(core.exportImage());
  await worker.call('bonds.loadStored');
}

/**
 * Runs a background job once the database is open and the jobs before it have ended (each replaces the
 * background engine's database), with the page's engine and the worker's (null where none runs).
 */
async function inJobOrder<T>(job: (core: Core, worker: WorkerEngine | null) => Promise<T>): Promise<T> {
  await initializeDatabase();
  const start = async () => {
    const core = state.core;
    if (!core) throw new Error(NOT_INITIALIZED);
    return job(core, await backgroundEngine());
  };
  state.jobsUnderWay += 1;
  const run = state.jobChain.then(start, start);
  // The next job starts once this one's engine is closed, where it is idle: never on a closing one.
  state.jobChain = run
    .catch(() => {})
    .then(() => {
      state.jobsUnderWay -= 1;
      return retireBackground();
    });
  return run;
}

/** A new database, migrated, made by the background engine; null where none runs or it failed. */
async function newDatabaseInBackground(): Promise<Uint8Array | null> {
  const worker = await backgroundEngine();
  if (!worker) return null;
  try {
    const now = Date.now();
    await worker.open(null);
    await worker.call('db.migrate', {});
    await worker.call('db.ensureDefaultAccount', { now });
    return await worker.exportImage();
  } catch (error) {
    console.warn('[DB] The background engine could not make the database, the page makes it:', error);
    return null;
  }
}

/**
 * Runs a job that reads a whole file (a preview, a check) on the background engine, over a copy of
 * the database when `database` is set; nothing it writes reaches the page's database. Where no worker
 * runs, the job runs on the page's engine.
 */
export async function readInBackground<T>(
  job: (engine: EngineSession) => Promise<T>,
  { database = true }: { database?: boolean } = {},
): Promise<T> {
  return inJobOrder(async (core, worker) => {
    if (!worker) return job(new PageEngine(core));
    if (database) await handOver(worker, core);
    return job(worker);
  });
}

/**
 * Runs a job that writes a whole file into the database (an import, a restore) on the background
 * engine, in one transaction over a copy of the database; when `wrote` says it wrote, its database
 * replaces the page's and the change is announced and saved once. Page writes wait meanwhile, so
 * none is lost in the swap; a failure rolls back and leaves the page's database as it was.
 */
export async function writeInBackground<T>(
  job: (engine: EngineSession) => Promise<T>,
  wrote: (result: T) => boolean,
): Promise<T> {
  const run = inJobOrder(async (core, worker) => {
    let open: () => void = () => {};
    state.exclusive = new Promise<void>((resolve) => {
      open = resolve;
    });
    try {
      const engine: EngineSession = worker ?? new PageEngine(core);
      if (worker) await handOver(worker, core);
      await engine.call('core.begin');
      let result: T;
      try {
        result = await job(engine);
      } catch (error) {
        await engine.call('core.rollback').catch(() => {});
        throw error;
      }
      await engine.call('core.commit');
      if (wrote(result)) {
        if (worker) {
          core.open(await worker.exportImage(), { exported: true });
          // The screens read the new database when they hear of it: in a task of their own, so the
          // swap of a large image and their reading do not hold the page's thread as one.
          await nextTask();
        }
        notifyChange();
      }
      return result;
    } finally {
      state.exclusive = null;
      open();
      for (const write of state.deferredQuiet.splice(0)) write();
    }
  });
  // A flush (before a lock's reload, a window's close) waits for it: a restore or an import under way
  // is a write under way, which a reload would otherwise cut off unseen.
  const ended = run.then(
    () => {},
    () => {},
  );
  state.backgroundWrites.add(ended);
  void ended.then(() => state.backgroundWrites.delete(ended));
  return run;
}

/** Drops a value a background job kept for a later one (a preview's parsed rows), wherever it is kept. */
export async function releaseKept(token: number): Promise<void> {
  const worker = await state.background;
  if (worker?.holds(token)) {
    await worker.release(token).catch(() => {});
    await retireBackground();
  } else if (state.core && PageEngine.holds(token)) {
    await new PageEngine(state.core).release(token);
  }
}

/** Announces a change written directly (restore, import), which wrote in a transaction of its own. */
export async function manualSave(): Promise<void> {
  notifyChange();
}

export async function saveDatabase(): Promise<void> {
  console.log('[DB] Save database (placeholder)');
}

function scheduleSave(): void {
  cancelDebounce();
  state.debounceTimer = setTimeout(saveNow, SAVE_DEBOUNCE_MS);
}

function cancelDebounce(): void {
  if (state.debounceTimer) clearTimeout(state.debounceTimer);
  state.debounceTimer = null;
}

/** Waits until no write is under way, also one appended while waiting. */
async function writesSettled(): Promise<void> {
  let chain: Promise<void>;
  do {
    chain = state.writeChain;
    await chain;
  } while (state.writeChain !== chain);
}

function cancelRetry(): void {
  if (state.retryTimer) clearTimeout(state.retryTimer);
  state.retryTimer = null;
}

/**
 * Starts the save of what is pending. `leaving`: the page is going away, and a write begun now would be
 * cut off with it; the save worker, when there is one, writes instead, also what a write under way
 * would have stored.
 */
function saveNow(leaving = false): void {
  const handOff = leaving && canHandOffSave() && !state.storageOff;
  const cutOff = handOff && state.writesUnderWay > 0;
  if ((!state.debounceTimer && state.saveStatus !== 'failed' && !cutOff) || state.startingUp) return;
  cancelDebounce();
  cancelRetry();
  if (!state.core) return;

  const core = state.core;
  if (handOff && handOffImage(core)) return;
  let write: () => Promise<void>;
  let used: ArrayBuffer | null = null;
  try {
    if (isProtectionEnabled() && state.writesUnderWay === 0) {
      // Sealed at once, straight from the engine's memory: Web Crypto copies what it encrypts when it is
      // called, so the plain image is never copied out. Only while no write is under way: a key
      // transition waits until the chain is still, so the key state cannot change before this write.
      const parts = core.withImage((image) => sealImage(image));
      write = () => storeParts(parts);
    } else {
      const image = core.exportImage(saveBuffer);
      used = image.buffer as ArrayBuffer;
      write = () => writeImage(image);
    }
  } catch (error) {
    console.error('[DB] Export failed:', error);
    scheduleRetry();
    return;
  }
  state.writesUnderWay += 1;
  state.writeChain = state.writeChain
    .then(write)
    .catch((error: unknown) => {
      console.error('[DB] Persistence failed:', error);
    })
    .then(() => {
      state.writesUnderWay -= 1;
      if (used) spareImage = used;
    });
}

// A save copies the image out of the engine into the memory of the save before, once that save's write
// is over: memory never touched before costs as much again as the copy itself, for every save.
let spareImage: ArrayBuffer | null = null;

function saveBuffer(length: number): Uint8Array {
  const spare = spareImage;
  spareImage = null;
  if (spare && spare.byteLength >= length) return new Uint8Array(spare, 0, length);
  // Some room to grow, so that the next saves of a growing database fit as well.
  return new Uint8Array(new ArrayBuffer(length + (length >> 4)), 0, length);
}

/** Writes one image through the storage backend; the image has been exported already. */
export function writeImage(image: Uint8Array): Promise<void> {
  let parts: ImageParts;
  try {
    parts = sealImage(image);
  } catch (error) {
    scheduleRetry();
    return Promise.reject(error instanceof Error ? error : new Error(String(error)));
  }
  return storeParts(parts);
}

/** Stores sealed parts and keeps the save status: a failure schedules a retry, a success ends one. */
async function storeParts(parts: ImageParts): Promise<void> {
  try {
    if (!state.storageOff) await writeImageParts(getDbStorage(), parts);
    else await Promise.all(parts);
  } catch (error) {
    scheduleRetry();
    throw error;
  }
  savedOk();
}

function savedOk(): void {
  state.failedWrites = 0;
  cancelRetry();
  if (state.saveStatus === 'failed') setSaveStatus('ok');
}

/** Hands the current image to the save worker; false when it cannot be had, so the page writes itself. */
function handOffImage(core: Core): boolean {
  let written: Promise<void> | null;
  const overtaking = state.writesUnderWay > 0;
  try {
    const image = core.exportImage();
    const keys = getKeyState();
    written = handOffSave(image.buffer as ArrayBuffer, keys ? { key: keys.dek, ...startSeal(keys) } : null);
  } catch (error) {
    console.error('[DB] Export failed:', error);
    return false;
  }
  if (!written) return false;
  state.writesUnderWay += 1;
  state.writeChain = state.writeChain
    .then(() => written)
    .then(
      () => {
        savedOk();
        // The worker's write may have landed before the page's own earlier one: a page that lives on
        // stores its image once more, so the last write is the newest.
        if (overtaking) scheduleSave();
      },
      (error: unknown) => {
        console.error('[DB] Persistence failed:', error);
        scheduleRetry();
      },
    )
    .then(() => {
      state.writesUnderWay -= 1;
    });
  return true;
}

function scheduleRetry(): void {
  setSaveStatus('failed');
  if (state.storageOff || state.retryTimer) return;
  const delay = SAVE_RETRY_DELAYS_MS[Math.min(state.failedWrites, SAVE_RETRY_DELAYS_MS.length - 1)];
  state.failedWrites += 1;
  state.retryTimer = setTimeout(() => {
    state.retryTimer = null;
    saveNow();
  }, delay);
}

/**
 * Returns once nothing is waiting to be saved and no write is under way, an import or a restore on the
 * background engine included; a failed write does not fail it.
 */
export async function flushSave(): Promise<void> {
  let chain: Promise<void>;
  do {
    while (state.backgroundWrites.size > 0) await Promise.all(state.backgroundWrites);
    saveNow();
    chain = state.writeChain;
    await chain;
  } while (state.backgroundWrites.size > 0 || state.debounceTimer !== null || state.writeChain !== chain);
}

/** The retry button of the save-status banner. */
export function retrySaveNow(): void {
  saveNow();
}

export const getSaveStatus = (): SaveStatus => state.saveStatus;

export function getStoragePersistence(): Promise<StoragePersistence> {
  return getDbStorage().persistence();
}

/** Deletes the stored image, starts a new empty database and reloads the page. */
export async function clearAllData(): Promise<void> {
  if (!state.core) return;
  // An import or a restore under way on the background engine puts its database in the page's place when
  // it ends, and the save after the clearing waits for it: cleared first, the old data would come back
  // with it. The clearing waits for it instead, and then clears what it wrote too.
  while (state.backgroundWrites.size > 0) await Promise.all(state.backgroundWrites);
  let pending = state.debounceTimer !== null;
  cancelDebounce();
  cancelRetry();
  // A change made while a write is under way starts a save of its own, which would store the old data
  // again after the removal: wait for every write, then drop what is still pending.
  await writesSettled();
  pending ||= state.debounceTimer !== null;
  const failed = state.saveStatus === 'failed';
  cancelDebounce();
  cancelRetry();
  state.failedWrites = 0;
  if (!state.storageOff) setSaveStatus('ok');

  if (!state.storageOff) {
    try {
      await getDbStorage().remove();
    } catch (error) {
      // Nothing was deleted and the data stays open: what was not stored yet must still be saved, and
      // still be shown as unsaved while it is not.
      if (failed) setSaveStatus('failed');
      if (pending || failed) scheduleSave();
      throw error;
    }
  } else console.log('[DB] Storage is off, nothing stored to delete');

  dropDatabase();
  const wasProtected = isProtectionEnabled();
  forgetKeys();
  await initializeDatabase();
  if (wasProtected) dbEvents.dispatchEvent(new Event('protection-changed'));
  await flushSave();
  reloadPage();
}

/** Only while no database is open: deletes the stored image and forgets the key state. */
export async function discardStoredDatabase(): Promise<void> {
  if (state.core) throw new Error('Database is open; use clearAllData()');
  if (!state.storageOff) {
    await getDbStorage().remove();
    console.log('[DB] Stored database discarded');
  }
  forgetKeys();
}

/** Key state none, recovery flag cleared, and the cached stored image dropped with them. */
function forgetKeys(): void {
  forgetKeyState();
  state.cachedImage = null;
}

/** The stored image for an unlock: the one cached by the opening, or read from storage now. */
export async function storedImageForUnlock(): Promise<Uint8Array | null> {
  if (!state.cachedImage) await getStoredDatabaseState();
  return state.cachedImage?.bytes ?? null;
}

export function cancelSaveRetry(): void {
  cancelRetry();
}

/**
 * Switches the key state (to none for "off") and writes the whole image in its new form. Done only
 * once the stored image has that form: when the write fails, the old key state is back in force and
 * the image is saved again with it a second later, so the page never shows protection on while the
 * stored image is plain, nor the reverse.
 */
export async function switchProtection(
  expected: ProtectionKeyState | null,
  next: ProtectionKeyState | null,
): Promise<void> {
  if (!state.exec || !state.core) throw new Error('Database not initialized');
  await writesSettled();
  // Another transition got here first (this one waited for its write).
  if (getKeyState() !== expected) throw new Error('Protection changed during the transition; nothing was written');
  cancelDebounce();
  const core = state.core;
  // Sealed at once straight from the engine's memory, as a save is (Web Crypto copies what it encrypts
  // when it is called): a copy of the image taken first held the page's thread as long again. A plain
  // image is copied out, since its write starts later.
  const parts: ImageParts = next
    ? core.withImage((image) => {
        const { prefix, ciphertext } = sealPartsWithKeyState(next, image);
        return [prefix, ciphertext];
      })
    : [core.exportImage()];
  const previous = getKeyState();
  setKeyState(next);

  state.writesUnderWay += 1;
  const written = state.writeChain
    .then(() => storeParts(parts))
    .catch((error: unknown) => {
      // Restored before any later link of the chain seals with it.
      setKeyState(previous);
      scheduleSave();
      throw error;
    })
    .finally(() => {
      state.writesUnderWay -= 1;
    });
  state.writeChain = written.catch((error: unknown) => {
    console.error('[DB] Persistence failed:', error);
  });
  await written;
  dbEvents.dispatchEvent(new Event('protection-changed'));
}
