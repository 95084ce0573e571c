import { afterEach, describe, expect, it, vi } from 'vitest';
import { acquireTabLock, type EarlyStart, takeEarlyStart } from './tabLock';

afterEach(() => {
  vi.unstubAllGlobals();
  globalThis.__vexilorEarlyStart = undefined;
});

/** A lock manager that grants the lock when free and never grants it while `held`. */
function stubLocks(held: boolean) {
  const request = vi.fn((_name: string, options: { ifAvailable?: boolean }, callback: (lock: unknown) => unknown) => {
    if (held && options.ifAvailable) void callback(null);
    else if (!held) void callback({});
    return Promise.resolve();
  });
  vi.stubGlobal('navigator', { locks: { request } });
  return request;
}

const early = (granted: boolean, kept = true): EarlyStart => ({
  lock: Promise.resolve(granted),
  image: Promise.resolve(undefined),
  keep: () => kept,
});

describe('tab lock after the early script', () => {
  it('keeps a lock the early script was granted, asking for none again', async () => {
    const request = stubLocks(false);
    const onWait = vi.fn();
    expect(await acquireTabLock(onWait, early(true))).toBe(true);
    expect(request).not.toHaveBeenCalled();
    expect(onWait).not.toHaveBeenCalled();
  });

  it('asks by itself for a lock the early script let go before the page came to keep it', async () => {
    const request = stubLocks(false);
    expect(await acquireTabLock(() => {}, early(true, false))).toBe(false);
    expect(request).toHaveBeenCalledTimes(1);
  });

  it('asks by itself when the early script was refused it, and says so while another tab holds it', async () => {
    const request = stubLocks(true);
    const onWait = vi.fn();
    void acquireTabLock(onWait, early(false));
    await vi.waitFor(() => expect(onWait).toHaveBeenCalledTimes(1));
    expect(request).toHaveBeenCalledTimes(2);
  });

  it('takes the early start over once and marks it taken', () => {
    const start = early(true);
    globalThis.__vexilorEarlyStart = start;
    expect(takeEarlyStart()).toBe(start);
    expect(globalThis.__vexilorEarlyStart).toBeNull();
    expect(takeEarlyStart()).toBeNull();
  });
});
