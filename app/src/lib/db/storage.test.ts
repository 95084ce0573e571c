import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { opfsStorage } from './storage';

class NotFound extends DOMException {
  constructor() {
    super('not found', 'NotFoundError');
  }
}

/** A stand-in for the origin-private directory: a map of file names to bytes. */
function fakeDirectory(files: Map<string, Uint8Array>, { writable = true } = {}) {
  return {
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
                write: async (bytes: Uint8Array) => void (pending = bytes),
                close: async () => void files.set(name, pending),
                abort: async () => {},
              };
            }
          : undefined,
      };
    },
    async removeEntry(name: string) {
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
});
