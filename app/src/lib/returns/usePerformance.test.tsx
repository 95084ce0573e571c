// @vitest-environment happy-dom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

const DAY = 86_400_000;
const START = Date.parse('2024-01-02T00:00:00Z');

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function openPortfolio() {
  const { db } = await freshModules(new MemoryStorage());
  await db.initializeDatabase();
  await db.relataMutate((r) => {
    r.insert(db.accounts, { id: 'k', name: 'Konto', institution: 'Bank', type: 'REGULAR', currency: 'PLN' });
    r.insert(db.assets, { id: 'a', ticker: 'AAA', name: 'Spółka A', type: 'STOCK', managementMode: 'GLOBAL' });
    r.insert(db.transactions, {
      id: 't1', assetId: '', accountId: 'k', type: 'DEPOSIT', date: START, quantity: 1, price: 1000, currency: 'PLN',
    });
    r.insert(db.transactions, {
      id: 't2', assetId: 'a', accountId: 'k', type: 'BUY', date: START, quantity: 10, price: 100, currency: 'PLN',
    });
    r.insert(db.priceHistory, { ticker: 'AAA', date: '2024-01-02', close: 100, currency: 'PLN', source: 'sync' });
  });
  const hook = await import('./usePerformance');
  const seam = await import('./historySeam');
  return { db, hook, seam };
}

describe('usePerformance', () => {
  it('reads the returns, asks for history in the background and re-reads after a change', async () => {
    const { db, hook, seam } = await openPortfolio();
    const ensureHistory = vi.fn(() => Promise.resolve());
    seam.registerHistoryRequester({ ensureHistory });
    const { result } = renderHook(() => hook.usePerformance(null, 'ALL'));
    await waitFor(() => expect(result.current.result).not.toBeNull(), { timeout: 10000 });
    expect(result.current.result?.twr).toBe('0');
    expect(result.current.contributions?.result?.contributed.amount).toBe('1000');
    expect(result.current.sourceless).toEqual(['Spółka A']);
    expect(ensureHistory).toHaveBeenCalled();

    // A later close lifts the value; the hook re-reads half a second after the announcement.
    await act(async () => {
      await db.relataMutate((r) =>
        r.insert(db.priceHistory, {
          ticker: 'AAA', date: new Date(Date.now() - DAY).toISOString().slice(0, 10), close: 110, currency: 'PLN', source: 'sync',
        }),
      );
    });
    await waitFor(() => expect(result.current.result?.twr).toBe('0.1'), { timeout: 10000 });
    seam.registerHistoryRequester(null);
  });

  it('lights the lamp red when a download of the history the figures need has failed', async () => {
    const { db, hook } = await openPortfolio();
    await db.relataMutate((r) => {
      r.insert(db.accounts, { id: 'u', name: 'Dolary', institution: 'Bank', type: 'REGULAR', currency: 'USD' });
      r.insert(db.transactions, {
        id: 't3', assetId: '', accountId: 'u', type: 'DEPOSIT', date: START, quantity: 1, price: 10, currency: 'USD',
      });
      r.insert(db.fxHistory, { currency: 'USD', date: '2024-01-02', mid: 4 });
      r.insert(db.historySync, { seriesKey: 'FX:USD', lastError: 'network', lastAttemptAt: Date.now() });
    });
    const { result } = renderHook(() => hook.usePerformance(null, 'ALL'));
    await waitFor(() => expect(result.current.result).not.toBeNull(), { timeout: 10000 });
    expect(result.current.status.level).toBe('red');
    expect(result.current.status.items).toContainEqual({ label: 'USD', reason: 'fetch-error' });
  });

  it('clears the figures of the old period when the period changes, and keeps the contributions', async () => {
    const { hook } = await openPortfolio();
    const { result, rerender } = renderHook(({ period }) => hook.usePerformance(null, period), {
      initialProps: { period: 'ALL' as 'ALL' | 'YTD' },
    });
    await waitFor(() => expect(result.current.result).not.toBeNull(), { timeout: 10000 });
    act(() => result.current.forceShow());
    expect(result.current.forced).toBe(true);
    rerender({ period: 'YTD' });
    expect(result.current.forced).toBe(false);
    expect(result.current.contributions).not.toBeNull();
    await waitFor(() => expect(result.current.result?.period.id).toBe('YTD'), { timeout: 10000 });
  });

  it('reads the returns only once the net worth the same screen is computing is in', async () => {
    const { hook } = await openPortfolio();
    const store = await import('../valuation/netWorthStore');
    let finish: () => void = () => {};
    const netWorth = new Promise<never>((resolve) => {
      finish = () => resolve({} as never);
    });
    store.trackNetWorth(null, store.netWorthGeneration(), netWorth);
    const { result } = renderHook(() => hook.usePerformance(null, 'ALL'));
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    expect(result.current.loading).toBe(true);
    expect(result.current.result).toBeNull();
    await act(async () => finish());
    await waitFor(() => expect(result.current.result).not.toBeNull(), { timeout: 10000 });
  });

  it('waits, too, for a net worth already computed until its screen has painted it', async () => {
    const { hook } = await openPortfolio();
    const store = await import('../valuation/netWorthStore');
    const painted = store.expectNetWorthShown(null);
    const { result } = renderHook(() => hook.usePerformance(null, 'ALL'));
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    expect(result.current.result).toBeNull();
    await act(async () => painted());
    await waitFor(() => expect(result.current.result).not.toBeNull(), { timeout: 10000 });
  });
});
