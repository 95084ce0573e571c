import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  type DbStorage,
  opfsStorage,
  readStoredImageAhead,
  removeLeftoverSwapFiles,
  takeStoredImageRead,
  writeImageParts,
} from './storage';

class NotFound extends DOMException {
  constructor() {
    super('not found', 'NotFoundError');
  }
}

/** A stand-in for the origin-private directory: a map of file names to bytes. */
function fakeDirectory(
  files: Map<string, Uint8Array>,
  { writable = true, refuse = new Set<string>(), removal = async () => {} } = {},
) {
  return {
    async *entries() {
      for (const name of [...files.keys()]) yield [name, { kind: 'file' }] as const;
    },
    async getFileHandle(name: string, options?: { create?: boolean }) {
      if (!files.has(name)) {
        if (!options?.create) throw new NotFound();
        files.set(name, new Uint8Array());
      }
      return {
        getFile: async () => new Blob([files.get(name) as Uint8Array<ArrayBuffer>]),
        createWritable: writable
          ? async () => {
              let pending: Uint8Array = new Uint8Array();
              return {
                // Each write goes on where the last one ended, as a real writable's does.
                write: async (bytes: Uint8Array) => {
                  const next = new Uint8Array(pending.length + bytes.length);
                  next.set(pending);
                  next.set(bytes, pending.length);
                  pending = next;
                },
                close: async () => void files.set(name, pending),
                abort: async () => {},
              };
            }
          : undefined,
      };
    },
    async removeEntry(name: string) {
      await removal();
      if (refuse.has(name)) throw new DOMException('busy', 'NoModificationAllowedError');
      if (!files.delete(name)) throw new NotFound();
    },
  };
}

function installNavigator(storage: Record<string, unknown>) {
  vi.stubGlobal('navigator', { storage });
}

let logs: string[];
beforeEach(() => {
  logs = [];
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logs.push(String(args[0])));
  }
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('browser file store', () => {
  it('reads nothing on first start, then what was written, and zero bytes from an empty file', async () => {
    const files = new Map<string, Uint8Array>();
    installNavigator({ getDirectory: async () => fakeDirectory(files) });
    expect(await opfsStorage.isAvailable()).toBe(true);
    expect(await opfsStorage.read()).toBeNull();
    await opfsStorage.write(new Uint8Array([1, 2, 3]));
    expect(Array.from((await opfsStorage.read()) ?? [])).toEqual([1, 2, 3]);
    files.set('vexilor.db', new Uint8Array());
    expect(await opfsStorage.read()).toEqual(new Uint8Array());
    expect(logs).toEqual([
      '[DB] No existing database in OPFS, starting fresh',
      '[DB] Database saved to OPFS',
      '[DB] Database loaded from OPFS',
      '[DB] Database loaded from OPFS',
    ]);
  });

  it('removes the file, and succeeds when there is none', async () => {
    const files = new Map([['vexilor.db', new Uint8Array([9])]]);
    installNavigator({ getDirectory: async () => fakeDirectory(files) });
    await opfsStorage.remove();
    await opfsStorage.remove();
    expect(files.size).toBe(0);
    expect(logs).toEqual(['[DB] Database file deleted from OPFS', '[DB] No OPFS file to delete']);
  });

  it('stores an image in parts as one file, and keeps the old file when a part fails', async () => {
    const files = new Map([['vexilor.db', new Uint8Array([9, 9])]]);
    installNavigator({ getDirectory: async () => fakeDirectory(files) });
    await writeImageParts(opfsStorage, [new Uint8Array([1, 2]), Promise.resolve(new Uint8Array([3, 4, 5]))]);
    expect(Array.from(files.get('vexilor.db')!)).toEqual([1, 2, 3, 4, 5]);
    const failing = writeImageParts(opfsStorage, [new Uint8Array([7]), Promise.reject(new Error('encryption failed'))]);
    await expect(failing).rejects.toThrow('encryption failed');
    expect(Array.from(files.get('vexilor.db')!)).toEqual([1, 2, 3, 4, 5]);
  });

  it('joins the parts into one buffer for a backend that takes one (the shell)', async () => {
    const written: Uint8Array[] = [];
    const backend = { write: async (bytes: Uint8Array) => void written.push(bytes.slice()) } as unknown as DbStorage;
    await writeImageParts(backend, [new Uint8Array([1]), Promise.resolve(new Uint8Array([2, 3]))]);
    await writeImageParts(backend, [new Uint8Array([4])]);
    expect(written.map((bytes) => Array.from(bytes))).toEqual([[1, 2, 3], [4]]);
  });

  it('fails a write where the platform offers no writable stream', async () => {
    installNavigator({ getDirectory: async () => fakeDirectory(new Map(), { writable: false }) });
    await expect(opfsStorage.write(new Uint8Array([1]))).rejects.toThrow('OPFS createWritable not supported');
    expect(logs).toEqual(['[DB] Failed to save to OPFS:']);
  });

  it('is unavailable when the directory cannot be had', async () => {
    installNavigator({
      getDirectory: async () => {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    expect(await opfsStorage.isAvailable()).toBe(false);
    await expect(opfsStorage.remove()).rejects.toThrow('denied');
  });

  it('gives up on a persistence query or request that never answers after 2 s', async () => {
    vi.useFakeTimers();
    const never = () => new Promise<boolean>(() => {});
    installNavigator({ persisted: never, persist: never });
    const persistence = opfsStorage.persistence();
    const request = opfsStorage.requestPersistence();
    await vi.advanceTimersByTimeAsync(2000);
    expect(await persistence).toBe('unknown');
    await request;
    expect(logs).toEqual(['[DB] Persistence request timed out after 2000ms. Continuing...']);
  });

  it('reports the persistence answer', async () => {
    installNavigator({ persisted: async () => true, persist: async () => false });
    expect(await opfsStorage.persistence()).toBe('granted');
    await opfsStorage.requestPersistence();
    expect(logs).toEqual(['[DB] Persistence granted: false']);
    installNavigator({});
    expect(await opfsStorage.persistence()).toBe('unknown');
  });

  describe('leftover swap files', () => {
    const bytes = (n: number) => new Uint8Array(n);

    it('removes only the swap files of its own database file and says so in one line', async () => {
      const files = new Map([
        ['vexilor.db', bytes(8)],
        ['vexilor.db.crswap', bytes(1048576)],
        ['vexilor.db.1.crswap', bytes(524288)],
        ['vexilor.db.17.crswap', bytes(0)],
        ['other.db.crswap', bytes(1)],
        ['vexilor.dbx.crswap', bytes(1)],
        ['vexilor.db.a.crswap', bytes(1)],
        ['vexilor.db.crswap.bak', bytes(1)],
        ['xvexilor.db.crswap', bytes(1)],
        ['notes.txt', bytes(1)],
      ]);
      installNavigator({ getDirectory: async () => fakeDirectory(files) });
      await removeLeftoverSwapFiles();
      expect([...files.keys()]).toEqual([
        'vexilor.db',
        'other.db.crswap',
        'vexilor.dbx.crswap',
        'vexilor.db.a.crswap',
        'vexilor.db.crswap.bak',
        'xvexilor.db.crswap',
        'notes.txt',
      ]);
      expect(logs).toEqual(['[DB] Removed 3 leftover swap file(s) of vexilor.db (1.5 MB)']);
      // Nothing left: nothing to say.
      await removeLeftoverSwapFiles();
      expect(logs).toHaveLength(1);
    });

    it('never fails: a file that cannot go is counted, a store that cannot be listed is reported', async () => {
      const files = new Map([
        ['vexilor.db.crswap', bytes(10)],
        ['vexilor.db.2.crswap', bytes(10)],
      ]);
      installNavigator({ getDirectory: async () => fakeDirectory(files, { refuse: new Set(['vexilor.db.2.crswap']) }) });
      await expect(removeLeftoverSwapFiles()).resolves.toBeUndefined();
      expect([...files.keys()]).toEqual(['vexilor.db.2.crswap']);
      installNavigator({
        getDirectory: async () => {
          throw new DOMException('denied', 'SecurityError');
        },
      });
      await expect(removeLeftoverSwapFiles()).resolves.toBeUndefined();
      expect(logs).toEqual([
        '[DB] Removed 1 leftover swap file(s) of vexilor.db (0.0 MB); 1 could not be removed',
        '[DB] Leftover swap files could not be listed:',
      ]);
    });

    it('holds a save back until the removal is over, so it never takes the swap file of that save', async () => {
      const files = new Map([['vexilor.db.crswap', bytes(10)]]);
      let finishRemoval = () => {};
      const removal = () => new Promise<void>((resolve) => (finishRemoval = resolve));
      installNavigator({ getDirectory: async () => fakeDirectory(files, { removal }) });
      const removing = removeLeftoverSwapFiles();
      const writing = opfsStorage.write(bytes(3));
      await vi.waitFor(() => expect(files.has('vexilor.db.crswap')).toBe(true));
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(files.has('vexilor.db')).toBe(false);
      finishRemoval();
      await Promise.all([removing, writing]);
      expect([...files.keys()]).toEqual(['vexilor.db']);
    });
  });
});

describe("the start-up's read of the stored image", () => {
  it('takes the early read without reading the store, and reads the store for any later opening', async () => {
    const files = new Map([['vexilor.db', new Uint8Array([9, 9])]]);
    const getDirectory = vi.fn(async () => fakeDirectory(files));
    installNavigator({ getDirectory });
    readStoredImageAhead(Promise.resolve(new Uint8Array([1, 2])));
    const first = await takeStoredImageRead();
    expect(first.available).toBe(true);
    expect(Array.from(first.bytes ?? [])).toEqual([1, 2]);
    expect(getDirectory).not.toHaveBeenCalled();
    expect(Array.from((await takeStoredImageRead()).bytes ?? [])).toEqual([9, 9]);
  });

  it.each([
    ['left the read to the page', () => Promise.resolve(undefined)],
    ['failed', () => Promise.reject(new Error('read failed'))],
  ])('reads the store itself when the early read %s', async (_case, start) => {
    const early = start();
    installNavigator({ getDirectory: async () => fakeDirectory(new Map([['vexilor.db', new Uint8Array([4])]])) });
    readStoredImageAhead(early);
    expect(Array.from((await takeStoredImageRead()).bytes ?? [])).toEqual([4]);
  });

  it('finds the store unavailable when it cannot be opened', async () => {
    installNavigator({
      getDirectory: async () => {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    readStoredImageAhead(Promise.resolve(undefined));
    expect(await takeStoredImageRead()).toEqual({ available: false, bytes: null });
  });
});
