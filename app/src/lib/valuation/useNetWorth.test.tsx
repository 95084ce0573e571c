// @vitest-environment happy-dom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage, settle } from '../../../tests/helpers';
import type { NetWorthBreakdown, NetWorthOptions } from './netWorth';

type Calc = (real: (o?: NetWorthOptions) => Promise<NetWorthBreakdown>, o?: NetWorthOptions) => Promise<NetWorthBreakdown>;
const control = { impl: null as Calc | null, calls: [] as NetWorthOptions[] };

const NOW = Date.parse('2025-12-06T10:00:00Z');
const HOUR = 3_600_000;

// Each test opens a fresh WebAssembly core; on a loaded machine that alone takes seconds.
vi.setConfig({ testTimeout: 60_000 });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(NOW);
  control.impl = null;
  control.calls = [];
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function open() {
  const modules = await freshModules(new MemoryStorage());
  await modules.db.initializeDatabase();
  const hook = await import('./useNetWorth');
  const { calculateNetWorth: real } = await import('./netWorth');
  hook.setNetWorthCalculator((options) => {
    control.calls.push(options ?? {});
    return control.impl ? control.impl(real, options) : real(options);
  });
  const nbp = await import('../nbp/nbp');
  return { ...modules, hook, nbp };
}

/** A computation the test lets finish. */
function gate() {
  const waiting: (() => void)[] = [];
  control.impl = async (real, o) => {
    await new Promise<void>((r) => waiting.push(r));
    return real(o);
  };
  return {
    get count() {
      return waiting.length;
    },
    release: async () => {
      const next = waiting.shift();
      next?.();
      await act(settle);
    },
  };
}

const flush = () => act(settle);

describe('useNetWorth', () => {
  it('an empty database gives zero totals and no error', async () => {
    const { hook } = await open();
    const { result } = renderHook(() => hook.useNetWorth());
    expect(result.current.loading).toBe(true);
    await flush();
    expect(result.current.loading).toBe(false);
    expect(result.current.error).toBeNull();
    expect(result.current.breakdown?.totalNetWorth).toEqual({ amount: '0', currency: 'PLN' });
    expect(result.current.totalNetWorth).toEqual({ amount: '0', currency: 'PLN' });
  });

  it('ten change announcements within 400 ms lead to one computation 500 ms after the last', async () => {
    const { hook, db } = await open();
    renderHook(() => hook.useNetWorth());
    await flush();
    expect(control.calls).toHaveLength(1);
    for (let i = 0; i < 10; i++) {
      db.dbEvents.dispatchEvent(new Event('db-updated'));
      await act(() => vi.advanceTimersByTimeAsync(40));
    }
    // 360 ms after the first, 40 after the last
    await act(() => vi.advanceTimersByTimeAsync(450));
    expect(control.calls).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(control.calls).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(control.calls).toHaveLength(2);
  });

  it('a forced refresh during a computation, then a plain one, give exactly one more computation, forced', async () => {
    const { hook } = await open();
    const g = gate();
    const { result } = renderHook(() => hook.useNetWorth());
    await flush();
    expect(g.count).toBe(1);
    let forcedDone = false;
    let plainDone = false;
    let forced!: Promise<void>;
    let plain!: Promise<void>;
    act(() => {
      forced = result.current.refresh({ force: true }).then(() => void (forcedDone = true));
      plain = result.current.refresh().then(() => void (plainDone = true));
    });
    await g.release(); // the mount's computation ends; the merged one starts
    expect(forcedDone).toBe(false);
    expect(control.calls).toHaveLength(2);
    expect(control.calls[1]?.priceOptions?.forceSources).toBeDefined();
    await g.release();
    await forced;
    await plain;
    expect(forcedDone && plainDone).toBe(true);
    expect(control.calls).toHaveLength(2);
  });

  it('refresh settles only after a computation that began after it', async () => {
    const { hook } = await open();
    const g = gate();
    const { result } = renderHook(() => hook.useNetWorth());
    await flush();
    let done = false;
    act(() => void result.current.refresh().then(() => (done = true)));
    await g.release();
    expect(done).toBe(false);
    await g.release();
    expect(done).toBe(true);
  });

  it('a computation that rejects is logged and the queue goes on', async () => {
    const { hook } = await open();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const runner = new hook.CoalescingRunner(async (force) => {
      if (!force) throw new Error('boom');
    });
    const first = runner.request(false);
    const second = runner.request(true);
    await first;
    await second;
    expect(errors).toHaveBeenCalledWith('[NETWORTH] Unexpected fetch failure:', expect.any(Error));
    expect(runner.running).toBe(false);
  });

  it('switching the sub-portfolio during a computation never shows the old result', async () => {
    const { hook, db } = await open();
    await db.relataMutate((w) => {
      w.insert(db.subPortfolios, { id: 'sp', name: 'Emerytura' });
    });
    const g = gate();
    const { result, rerender } = renderHook(({ id }: { id?: string }) => hook.useNetWorth(id), {
      initialProps: { id: undefined as string | undefined },
    });
    await flush();
    rerender({ id: 'sp' });
    await flush();
    expect(result.current.loading).toBe(true);
    await g.release(); // the whole portfolio's result arrives after the switch
    expect(result.current.breakdown).toBeNull();
    expect(result.current.loading).toBe(true);
    await g.release();
    expect(result.current.loading).toBe(false);
    expect(result.current.breakdown?.subPortfolioId).toBe('sp');
    expect(result.current.selectedSubPortfolioId).toBe('sp');
  });

  it('lets the figures waiting for it go once its result is shown, and when it has gone away by the end of the computation', async () => {
    const { hook } = await open();
    const store = await import('./netWorthStore');
    const computing = gate();
    const first = renderHook(() => hook.useNetWorth());
    await flush();
    let done = 0;
    void store.afterRunningNetWorth(null).then(() => done++);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(done).toBe(0);
    await computing.release();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(first.result.current.breakdown).not.toBeNull();
    expect(done).toBe(1);

    void first.result.current.refresh({ force: true });
    await flush();
    void store.afterRunningNetWorth(null).then(() => done++);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(done).toBe(1);
    first.unmount();
    await computing.release();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(done).toBe(2);
  });

  it('an engine failure gives the error text and no breakdown', async () => {
    const { hook } = await open();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    control.impl = () => Promise.reject(new Error('kaboom'));
    const { result } = renderHook(() => hook.useNetWorth());
    await flush();
    expect(result.current.error).toBe('Błąd obliczeń: kaboom');
    expect(result.current.breakdown).toBeNull();
    control.impl = () => Promise.reject('text');
    await act(() => result.current.refresh());
    expect(result.current.error).toBe('Błąd obliczeń: Nieznany błąd');
  });

  it('polls every 30 s only while visible, and refreshes at once when the page shows again', async () => {
    const { hook } = await open();
    let hidden = false;
    vi.spyOn(document, 'hidden', 'get').mockImplementation(() => hidden);
    renderHook(() => hook.useNetWorth());
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(control.calls).toHaveLength(2);
    hidden = true;
    await act(() => vi.advanceTimersByTimeAsync(90_000));
    expect(control.calls).toHaveLength(2);
    hidden = false;
    document.dispatchEvent(new Event('visibilitychange'));
    await flush();
    expect(control.calls).toHaveLength(3);
  });

  it('a later mount of the same scope shows the stored result at once and computes only when it is old or the data changed', async () => {
    const { hook, db } = await open();
    const first = renderHook(() => hook.useNetWorth());
    await flush();
    const computed = first.result.current.breakdown;
    expect(computed).not.toBeNull();
    first.unmount();

    const second = renderHook(() => hook.useNetWorth());
    expect(second.result.current.loading).toBe(false);
    expect(second.result.current.breakdown).toBe(computed);
    await flush();
    expect(control.calls).toHaveLength(1);
    second.unmount();

    // Another scope has nothing stored.
    await db.relataMutate((w) => {
      w.insert(db.subPortfolios, { id: 'sp', name: 'Emerytura' });
    });
    const other = renderHook(() => hook.useNetWorth('sp'));
    expect(other.result.current.loading).toBe(true);
    expect(other.result.current.breakdown).toBeNull();
    await flush();
    expect(control.calls).toHaveLength(2);
    other.unmount();

    // The data changed since: the stored result shows while a new one is computed.
    const third = renderHook(() => hook.useNetWorth());
    expect(third.result.current.breakdown).toBe(computed);
    expect(third.result.current.loading).toBe(false);
    await flush();
    expect(control.calls).toHaveLength(3);
    expect(third.result.current.breakdown).not.toBe(computed);
    third.unmount();

    // Older than the poll period: computed again too.
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    renderHook(() => hook.useNetWorth());
    await flush();
    expect(control.calls).toHaveLength(4);
  });

  it('after the clock was set back, a newer result still replaces the stored one that later mounts show', async () => {
    const { hook, db } = await open();
    const first = renderHook(() => hook.useNetWorth());
    await flush();
    expect(first.result.current.totalNetWorth).toEqual({ amount: '0', currency: 'PLN' });
    first.unmount();

    vi.setSystemTime(NOW - HOUR);
    await db.relataMutate((w) => {
      w.insert(db.accounts, { id: 'k', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
      w.insert(db.transactions, {
        assetId: '',
        accountId: 'k',
        type: 'DEPOSIT',
        date: NOW - 10 * 24 * HOUR,
        quantity: 1,
        price: 1000,
        currency: 'PLN',
        fee: 0,
      });
    });
    const second = renderHook(() => hook.useNetWorth());
    await flush();
    expect(second.result.current.totalNetWorth).toEqual({ amount: '1000', currency: 'PLN' });
    second.unmount();

    const third = renderHook(() => hook.useNetWorth());
    expect(third.result.current.totalNetWorth).toEqual({ amount: '1000', currency: 'PLN' });
  });

  it('a mount while another screen computes the same scope waits for that computation, which outlives its screen', async () => {
    const { hook } = await open();
    const g = gate();
    const first = renderHook(() => hook.useNetWorth());
    await flush();
    first.unmount();
    const second = renderHook(() => hook.useNetWorth());
    await flush();
    expect(control.calls).toHaveLength(1);
    expect(second.result.current.loading).toBe(true);
    await g.release();
    expect(second.result.current.loading).toBe(false);
    expect(second.result.current.breakdown?.totalNetWorth).toEqual({ amount: '0', currency: 'PLN' });
    expect(control.calls).toHaveLength(1);

    // A refresh the caller asks for never rides on a computation begun before it.
    let done = false;
    act(() => void second.result.current.refresh().then(() => (done = true)));
    await flush();
    expect(control.calls).toHaveLength(2);
    expect(done).toBe(false);
    await g.release();
    expect(done).toBe(true);
  });

  /** A USD account holding 100 USD, with a USD rate of 4 stored `age` ms ago. */
  const usdCash = (db: Awaited<ReturnType<typeof open>>['db'], age = HOUR) =>
    db.relataMutate((w) => {
      w.insert(db.accounts, { id: 'usd', name: 'Konto USD', institution: 'Bank', type: 'REGULAR', currency: 'USD' });
      w.insert(db.transactions, {
        assetId: '',
        accountId: 'usd',
        type: 'DEPOSIT',
        date: NOW - 10 * 24 * HOUR,
        quantity: 1,
        price: 100,
        currency: 'USD',
        fxRate: 4,
        fee: 0,
      });
      w.insert(db.marketCache, { ticker: 'USDPLN=X', price: 4, currency: 'PLN', timestamp: NOW - age });
    });

  it.each([
    ['exactly 48 h old is not stale', 48 * HOUR, false],
    ['48 h and a second old is stale', 48 * HOUR + 1000, true],
  ])('a stored USD rate %s; the old rate is used and NBP is asked once per stale currency', async (_label, age, stale) => {
    const { hook, db, nbp } = await open();
    const fetches = vi.spyOn(nbp.NbpRateClient.prototype, 'fetchMidRate').mockImplementation(() => new Promise(() => {}));
    await usdCash(db, age);
    const { result } = renderHook(() => hook.useNetWorth());
    await flush();
    expect(result.current.staleCurrencies.has('USD')).toBe(stale);
    // the old rate is still used
    expect(result.current.breakdown?.cashBreakdown[0]?.balanceInBase).toEqual({ amount: '400', currency: 'PLN' });
    await act(() => result.current.refresh());
    expect(fetches.mock.calls.filter(([c]) => c === 'USD')).toHaveLength(stale ? 1 : 0);
    expect(result.current.engine.getExchangeRate('USD')).toEqual({ rate: 4, timestamp: NOW - age });
  });

  const newRate = (db: Awaited<ReturnType<typeof open>>['db']) =>
    db.relataMutate((w) => w.update(db.marketCache, { ticker: 'USDPLN=X' }, { price: 4.5, timestamp: NOW }));

  it('converts with the rate the totals were computed at, when a new rate lands while the prices are gathered', async () => {
    const { hook, db } = await open();
    await usdCash(db);
    control.impl = async (real, o) => {
      // NBP's answer is stored while a price source is still being asked.
      await newRate(db);
      return real(o);
    };
    const { result } = renderHook(() => hook.useNetWorth());
    await flush();
    const cash = result.current.breakdown?.cashBreakdown[0];
    expect(cash?.balanceInBase).toEqual({ amount: '450', currency: 'PLN' });
    // What a row shows in PLN beside that total.
    expect(result.current.engine.convertToBase(cash!.balance)).toEqual({ amount: '450', currency: 'PLN' });
  });

  it('a later screen shows the shared result with the rates it was computed at, while its own computation runs', async () => {
    const { hook, db } = await open();
    await usdCash(db);
    const first = renderHook(() => hook.useNetWorth());
    await flush();
    first.unmount();
    await newRate(db);
    gate();
    const second = renderHook(() => hook.useNetWorth());
    const cash = second.result.current.breakdown?.cashBreakdown[0];
    expect(cash?.balanceInBase).toEqual({ amount: '400', currency: 'PLN' });
    expect(second.result.current.engine.convertToBase(cash!.balance)).toEqual({ amount: '400', currency: 'PLN' });
  });
});
