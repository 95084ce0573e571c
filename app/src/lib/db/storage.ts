import { isNativeShell } from '../../boot/environment';
import { markStartup } from '../../boot/startupMarks';
import { waitForHandedOffSave } from './saveHandoff';

export type StoragePersistence = 'granted' | 'denied' | 'unknown';

/**
 * A stored image in parts, stored one after the other as one file. A part may still be in the making
 * (an envelope's ciphertext while it is encrypted): a backend may open its write meanwhile.
 */
export type ImageParts = readonly (Uint8Array | Promise<Uint8Array>)[];

/** Where the whole database image is kept between visits. Stores whatever bytes it is given. */
export interface DbStorage {
  isAvailable(): Promise<boolean>;
  /** The stored bytes, or null when nothing is stored. */
  read(): Promise<Uint8Array | null>;
  /** The bytes are the caller's again once the write has settled: a backend copies what it keeps. */
  write(bytes: Uint8Array): Promise<void>;
  /** As `write` for the parts' bytes one after the other, without joining them first. */
  writeParts?(parts: ImageParts): Promise<void>;
  /** Deletes the stored image; nothing stored is no error. */
  remove(): Promise<void>;
  persistence(): Promise<StoragePersistence>;
  /** Asks the platform to keep the data; never fails. */
  requestPersistence(): Promise<void>;
}

export const DB_FILE_NAME = 'vexilor.db';
export const PERSISTENCE_TIMEOUT_MS = 2000;

function isNotFound(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'NotFoundError';
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('timeout')), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

const rootDirectory = (): Promise<FileSystemDirectoryHandle> => navigator.storage.getDirectory();

/**
 * The swap files the browser writes a pending save into before it replaces `vexilor.db` with one:
 * `vexilor.db.crswap`, `vexilor.db.1.crswap`, and so on. A browser killed during a save leaves its
 * swap file behind and never removes it itself.
 */
const SWAP_FILE_NAME = /^vexilor\.db(?:\.\d+)?\.crswap$/;

export function isLeftoverSwapFileName(name: string): boolean {
  return SWAP_FILE_NAME.test(name);
}

// A write waits for the removal, so the removal can never take the swap file of a write under way.
let leftoverRemoval: Promise<void> = Promise.resolve();

function megabytes(bytes: number): string {
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

async function removeSwapFiles(): Promise<void> {
  // The swap file of a save that the previous page handed over may still be in use.
  await waitForHandedOffSave();
  const dir = await rootDirectory();
  const names: string[] = [];
  for await (const [name, handle] of dir.entries()) {
    if (handle.kind === 'file' && isLeftoverSwapFileName(name)) names.push(name);
  }
  if (names.length === 0) return;
  let removed = 0;
  let size = 0;
  for (const name of names) {
    try {
      const bytes = await (await dir.getFileHandle(name)).getFile().then((file) => file.size, () => 0);
      await dir.removeEntry(name);
      removed += 1;
      size += bytes;
    } catch {
      // Counted below; one that cannot go now is tried again at the next start.
    }
  }
  const failed = names.length - removed;
  const line = `[DB] Removed ${removed} leftover swap file(s) of ${DB_FILE_NAME} (${megabytes(size)})`;
  if (failed === 0) console.log(line);
  else console.warn(`${line}; ${failed} could not be removed`);
}

/**
 * Removes the swap files of `vexilor.db` that a browser killed during a save left in the browser file
 * store, and nothing else. Call it only while this tab holds the tab lock (no other tab of the program
 * can be writing). Never fails: the start-up goes on whatever happens here.
 */
export function removeLeftoverSwapFiles(): Promise<void> {
  leftoverRemoval = leftoverRemoval
    .then(removeSwapFiles)
    .catch((error: unknown) => console.warn('[DB] Leftover swap files could not be listed:', error));
  return leftoverRemoval;
}

/**
 * Stores an image given in parts through a backend: in one write of its own when it takes parts,
 * otherwise joined into one buffer (the shell's command takes one body).
 */
export async function writeImageParts(storage: DbStorage, parts: ImageParts): Promise<void> {
  // A part that fails while the write is still opening is reported where the write waits for it.
  for (const part of parts) if (part instanceof Promise) part.catch(() => {});
  if (storage.writeParts) return storage.writeParts(parts);
  const ready = await Promise.all(parts);
  if (ready.length === 1) return storage.write(ready[0]!);
  const joined = new Uint8Array(ready.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of ready) {
    joined.set(part, at);
    at += part.length;
  }
  return storage.write(joined);
}

/** One writable of `vexilor.db`: its old content stays until the stream closes after the last part. */
async function writeOpfs(parts: ImageParts): Promise<void> {
  await leftoverRemoval;
  try {
    const handle = await (await rootDirectory()).getFileHandle(DB_FILE_NAME, { create: true });
    if (typeof handle.createWritable !== 'function') throw new Error('OPFS createWritable not supported');
    const stream = await handle.createWritable();
    try {
      for (const part of parts) await stream.write((await part) as Uint8Array<ArrayBuffer>);
      // The file's content is replaced only when the stream closes, so a failed part leaves it as it was.
      await stream.close();
    } catch (error) {
      await stream.abort().catch(() => {});
      throw error;
    }
    console.log('[DB] Database saved to OPFS');
  } catch (error) {
    console.error('[DB] Failed to save to OPFS:', error);
    throw error;
  }
}

/** The browser's origin-private file system: one file at its root. */
export const opfsStorage: DbStorage = {
  async isAvailable() {
    try {
      await rootDirectory();
      return true;
    } catch {
      return false;
    }
  },

  async read() {
    // A save that the previous page handed over as it went away lands first.
    await waitForHandedOffSave();
    try {
      const handle = await (await rootDirectory()).getFileHandle(DB_FILE_NAME);
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      console.log('[DB] Database loaded from OPFS');
      return bytes;
    } catch (error) {
      if (isNotFound(error)) {
        console.log('[DB] No existing database in OPFS, starting fresh');
        return null;
      }
      throw error;
    }
  },

  write: (bytes) => writeOpfs([bytes]),

  writeParts: writeOpfs,

  async remove() {
    const dir = await rootDirectory();
    try {
      await dir.removeEntry(DB_FILE_NAME);
      console.log('[DB] Database file deleted from OPFS');
    } catch (error) {
      if (isNotFound(error)) {
        console.log('[DB] No OPFS file to delete');
        return;
      }
      throw error;
    }
  },

  async persistence() {
    if (typeof navigator === 'undefined' || !navigator.storage?.persisted) return 'unknown';
    try {
      return (await withTimeout(navigator.storage.persisted(), PERSISTENCE_TIMEOUT_MS)) ? 'granted' : 'denied';
    } catch {
      return 'unknown';
    }
  },

  async requestPersistence() {
    try {
      if (typeof navigator === 'undefined' || !navigator.storage?.persist) throw new Error('no storage manager');
      const granted = await withTimeout(navigator.storage.persist(), PERSISTENCE_TIMEOUT_MS);
      console.log(`[DB] Persistence granted: ${granted}`);
    } catch (error) {
      if (error instanceof Error && error.message === 'timeout') {
        console.warn(`[DB] Persistence request timed out after ${PERSISTENCE_TIMEOUT_MS}ms. Continuing...`);
      } else {
        console.warn('[DB] Persistence request failed:', error);
      }
    }
  },
};

let installed: DbStorage = opfsStorage;

export function setDbStorage(storage: DbStorage): void {
  installed = storage;
}

export function getDbStorage(): DbStorage {
  return installed;
}

/** What the start-up's read of the stored image found: nothing usable where the store is unavailable. */
export interface StoredImageRead {
  available: boolean;
  bytes: Uint8Array | null;
}

let readAhead: Promise<StoredImageRead> | null = null;

function wasRead(bytes: Uint8Array | null): StoredImageRead {
  markStartup('storage-read');
  return { available: true, bytes };
}

async function readStoredImage(): Promise<StoredImageRead> {
  const storage = getDbStorage();
  if (!(await storage.isAvailable())) return { available: false, bytes: null };
  return wasRead(await storage.read());
}

/**
 * Starts reading the stored image at once, for the opening to take: the start-up calls it as soon as it
 * holds the tab lock, so the read runs while the rest of the page's code loads. Only the tab holding
 * the lock may call it. `early` is the read the page's early script made of the browser's file store
 * (undefined from it: read here); a failed one is made again here, where its failure is reported.
 */
export function readStoredImageAhead(early?: Promise<Uint8Array | null | undefined>): void {
  if (readAhead) return;
  readAhead =
    early && getDbStorage() === opfsStorage
      ? early.then(
          (bytes) => (bytes === undefined ? readStoredImage() : wasRead(bytes)),
          () => readStoredImage(),
        )
      : readStoredImage();
  readAhead.catch(() => {});
}

/** The read started ahead, taken once (a later read goes to the store again), or a read begun now. */
export function takeStoredImageRead(): Promise<StoredImageRead> {
  const read = readAhead ?? readStoredImage();
  readAhead = null;
  return read;
}

/** Inside the desktop shell the image goes to the shell's database file; elsewhere to the browser's store. */
export async function selectDbStorage(): Promise<void> {
  if (!isNativeShell()) return;
  const { nativeStorage } = await import('./nativeStorage');
  setDbStorage(nativeStorage);
}
