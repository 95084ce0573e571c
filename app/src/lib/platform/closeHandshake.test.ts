import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from './fakeBridge.test-helper';

const service = vi.hoisted(() => ({ initialized: true, flushSave: vi.fn(async () => {}) }));
vi.mock('../db/service', () => ({
  isDatabaseInitialized: () => service.initialized,
  flushSave: service.flushSave,
}));

const { CLOSE_REQUESTED_EVENT, flushOpenDatabase, installCloseHandshake } = await import('./closeHandshake');
const { beforeLeaving } = await import('./leaving');

function at(pathname: string) {
  vi.stubGlobal('window', { location: { pathname } });
}

beforeEach(() => {
  service.initialized = true;
  service.flushSave.mockReset().mockResolvedValue(undefined);
});
afterEach(() => vi.unstubAllGlobals());

describe('flushOpenDatabase', () => {
  it('waits for the pending save, skips public pages and unopened databases, and never rejects', async () => {
    at('/portfolio');
    await flushOpenDatabase();
    expect(service.flushSave).toHaveBeenCalledTimes(1);

    at('/pomoc/');
    await flushOpenDatabase();
    service.initialized = false;
    at('/');
    await flushOpenDatabase();
    expect(service.flushSave).toHaveBeenCalledTimes(1);

    service.initialized = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failure = new Error('disk full');
    service.flushSave.mockRejectedValueOnce(failure);
    await expect(flushOpenDatabase()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[close] the pending save did not land', failure);
  });
});

describe('installCloseHandshake', () => {
  it('answers the close request with quit_app after the kept-back writes and the flush, also when they fail', async () => {
    at('/');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const order: string[] = [];
    service.flushSave.mockImplementation(async () => {
      order.push('flush');
      throw new Error('write refused');
    });
    // A write a screen kept back lands before the last save, even when another one fails.
    const removeFailing = beforeLeaving(() => Promise.reject(new Error('read-only')));
    const removeView = beforeLeaving(
      () => new Promise<void>((resolve) => setTimeout(() => resolve(void order.push('view')), 20)),
    );
    const { emit, calls } = installFakeBridge({ quit_app: () => order.push('quit') && null });
    await installCloseHandshake();
    emit(CLOSE_REQUESTED_EVENT, null);
    await vi.waitFor(() => expect(order).toEqual(['view', 'flush', 'quit']));
    expect(calls).toEqual([['quit_app', undefined]]);
    removeFailing();
    removeView();
  });
});
