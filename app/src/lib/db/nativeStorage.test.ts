import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../platform/fakeBridge.test-helper';
import { nativeStorage } from './nativeStorage';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('nativeStorage', () => {
  it('reads zero bytes as nothing stored, and bytes or a list of byte values as the image', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    let stored: unknown = new Uint8Array();
    installFakeBridge({ db_read: () => stored });
    expect(await nativeStorage.read()).toBeNull();
    expect(log).toHaveBeenLastCalledWith('[DB] No database file yet, starting fresh');

    stored = [1, 2, 255];
    expect(await nativeStorage.read()).toEqual(new Uint8Array([1, 2, 255]));
    stored = new Uint8Array([7]);
    expect(await nativeStorage.read()).toEqual(new Uint8Array([7]));
    expect(log).toHaveBeenLastCalledWith('[DB] Database loaded from the app data folder');
  });

  it('writes the image as the raw body and turns a refused write into an error with its message', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const failure = vi.spyOn(console, 'error').mockImplementation(() => {});
    let refuse = false;
    const { calls } = installFakeBridge({
      db_write: () => {
        if (refuse) throw 'cannot write vexilor.db: No space left on device';
        return null;
      },
    });
    const image = new Uint8Array([83, 81, 76]);
    await nativeStorage.write(image);
    expect(calls).toEqual([['db_write', image]]);

    refuse = true;
    const error = await nativeStorage.write(image).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe('cannot write vexilor.db: No space left on device');
    expect(failure).toHaveBeenCalledWith('[DB] Failed to save the database file:', error);
  });

  it('passes read and remove failures on and always reports granted persistence', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    installFakeBridge({
      db_read: () => {
        throw 'cannot read vexilor.db: vexilor.db is empty';
      },
      db_remove: () => null,
    });
    await expect(nativeStorage.read()).rejects.toThrow('cannot read vexilor.db: vexilor.db is empty');
    await expect(nativeStorage.remove()).resolves.toBeUndefined();
    expect(await nativeStorage.isAvailable()).toBe(true);
    expect(await nativeStorage.persistence()).toBe('granted');
  });
});
