// @vitest-environment happy-dom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshModules, MemoryStorage, settle } from '../../../tests/helpers';
import type { NbpLogRow } from './priceStatus';

const NOW = Date.parse('2025-12-06T10:00:00Z');

// Each test opens a fresh WebAssembly core; on a loaded machine that alone takes seconds.
vi.setConfig({ testTimeout: 60_000 });

beforeEach(() => {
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
  const status = await import('./priceStatus');
  const hooks = await import('./usePriceStatus');
  const { NBP_API_ORIGIN, MAKER_ORIGIN } = await import('../../config');
  return { ...modules, status, hooks, NBP_API_ORIGIN, MAKER_ORIGIN };
}

const row = (over: Partial<NbpLogRow>): NbpLogRow => ({
  url: '',
  purpose: 'nbp-rate',
  statusCode: 200,
  error: null,
  timestamp: NOW,
  ...over,
});

describe('NBP status from the request log', () => {
  it('reads the route, takes a newer good answer of the other route, counts 404 as good', async () => {
    const { status, NBP_API_ORIGIN, MAKER_ORIGIN } = await open();
    const direct = `${NBP_API_ORIGIN}/api/exchangerates/rates/a/usd/?format=json`;
    const proxied = `${MAKER_ORIGIN}/api/proxy?url=${encodeURIComponent(direct)}`;
    const cases: [string, NbpLogRow[], 'direct' | 'proxy', { state: string; lastAt: number | null }][] = [
      ['404 is a good answer', [row({ url: direct, statusCode: 404 })], 'direct', { state: 'ok', lastAt: NOW }],
      [
        'proxy failed, newer direct succeeded',
        [row({ url: proxied, statusCode: 500, timestamp: NOW - 1000 }), row({ url: direct, timestamp: NOW })],
        'proxy',
        { state: 'ok', lastAt: NOW },
      ],
      ['direct route, only proxied rows', [row({ url: proxied })], 'direct', { state: 'unknown', lastAt: null }],
      [
        'failed with no newer good answer',
        [row({ url: direct, statusCode: null, error: 'Failed to fetch', timestamp: NOW })],
        'direct',
        { state: 'failed', lastAt: NOW },
      ],
      ['other purposes do not count', [row({ url: direct, purpose: 'sheet' })], 'direct', { state: 'unknown', lastAt: null }],
    ];
    for (const [label, rows, route, expected] of cases)
      expect(status.nbpStatusFromLog(rows, route), label).toMatchObject(expected);
    expect(status.nbpStatusFromLog([row({ url: direct, statusCode: null, error: 'Failed to fetch' })], 'direct').networkError).toBe(
      true,
    );
  });

  it('reads the two rows from the stored log', async () => {
    const { status, db, NBP_API_ORIGIN } = await open();
    const url = `${NBP_API_ORIGIN}/api/exchangerates/rates/a/eur/?format=json`;
    db.quietMutate((w) => {
      w.insert(db.networkLogs, { timestamp: NOW - 5000, url, method: 'GET', purpose: 'nbp-rate', statusCode: 200, error: null });
      w.insert(db.networkLogs, { timestamp: NOW, url, method: 'GET', purpose: 'nbp-rate', statusCode: null, error: 'timeout' });
    });
    expect(status.readNbpStatus()).toEqual({
      nbp: { state: 'failed', lastAt: NOW, networkError: false },
      fxSource: 'direct',
    });
  });

  it('leaves out a failure stamped ahead of the clock (logged before it was set back)', async () => {
    const { status, db, NBP_API_ORIGIN } = await open();
    const url = `${NBP_API_ORIGIN}/api/exchangerates/rates/a/eur/?format=json`;
    db.quietMutate((w) => {
      w.insert(db.networkLogs, { timestamp: NOW + 86_400_000, url, method: 'GET', purpose: 'nbp-rate', statusCode: null, error: 'Failed to fetch' });
      w.insert(db.networkLogs, { timestamp: NOW, url, method: 'GET', purpose: 'nbp-rate', statusCode: 200, error: null });
    });
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    expect(status.readNbpStatus().nbp).toEqual({ state: 'ok', lastAt: NOW, networkError: false });
  });
});

describe('texts', () => {
  it('words countdowns, refresh results and ticker states', async () => {
    const { status } = await open();
    expect([1, 60_000, 61_001, 0].map(status.formatCountdown)).toEqual(['0:01', '1:00', '1:02', '0:00']);
    expect(status.refreshResultText({ sourceId: 's', name: 'Arkusz', outcome: 'unchanged' })).toBe('Arkusz: ceny aktualne');
    expect(status.refreshResultText({ sourceId: 's', name: 'Arkusz', outcome: 'fetched' })).toBe('Arkusz: pobrano');
    const at = new Date(2025, 11, 6, 14, 5).getTime();
    expect(
      status.refreshResultText({ sourceId: 's', name: 'A', outcome: 'failed', network: true, error: 'x', nextAttemptAt: at }),
    ).toBe('A: brak połączenia, następna próba o 14:05');
    expect(status.formatPlDate('2024-03-05')).toBe('05.03.2024');
    // A stored date or instant that is no moment (another program's file) is a dash, never a thrown error.
    expect(['zzz', '2024-02-30', '', '2024-13-01'].map(status.formatPlDate)).toEqual(['—', '—', '—', '—']);
    expect([Number.NaN, 9e18].map(status.formatLocalTime)).toEqual(['—', '—']);
    expect(status.nbpStatusText({ state: 'unknown', lastAt: null, networkError: false })).toBe('Jeszcze nie pobrano');
    expect(status.nbpStatusText({ state: 'failed', lastAt: at, networkError: false })).toBe(
      'Ostatnia próba nieudana (06.12, 14:05)',
    );
    expect(status.nbpFailureHint('direct')).toBe(
      'Nie udało się pobrać kursów z NBP. Jeśli masz internet, spróbuj przez serwer Vexilora.',
    );
    const ticker = {
      ticker: 'AAPL',
      benchmark: false,
      sourceId: 's',
      sourceName: 'Arkusz',
      sourceKind: 'sheet',
      priceDate: null,
      priceSource: null,
      detail: null,
      nextAttemptAt: null,
      problem: true,
    };
    expect(status.tickerStatusText({ ...ticker, state: 'not-in-sheet' })).toBe(
      'Brak w arkuszu cen — dodaj wiersz (Ticker AAPL, Ticker Google …)',
    );
    expect(status.tickerStatusText({ ...ticker, state: 'ok', priceDate: '2025-12-05' })).toBeNull();
    expect(status.tickerStatusText({ ...ticker, state: 'source-error' })).toBe('Błąd źródła');
    expect(status.priceOriginLabel('manual', '2024-03-05', [])).toBe('cena ręczna z 05.03.2024');
    expect(status.priceOriginLabel('own:s', '2024-03-05', [{ id: 's', name: 'Arkusz' }])).toBe('Arkusz, 05.03.2024');
    expect(status.priceOriginLabel('own:gone', null, [])).toBeNull();
  });
});

describe('price status of held instruments', () => {
  it('needs held instruments by their route and the benchmark; sold-out positions drop out exactly', async () => {
    const { status, db } = await open();
    await db.relataMutate((w) => {
      w.insert(db.assets, { id: 'a', ticker: 'AAA', name: 'A', type: 'STOCK', managementMode: 'GLOBAL' });
      w.insert(db.assets, { id: 'b', ticker: 'BBB', name: 'B', type: 'STOCK', managementMode: 'GLOBAL' });
      const tx = { accountId: 'x', date: NOW, price: 1, currency: 'PLN', fxRate: 1, fee: 0 };
      w.insert(db.transactions, { ...tx, assetId: 'a', type: 'BUY', quantity: 0.1 });
      w.insert(db.transactions, { ...tx, assetId: 'a', type: 'BUY', quantity: 0.2 });
      w.insert(db.transactions, { ...tx, assetId: 'a', type: 'SELL', quantity: 0.3 });
      w.insert(db.transactions, { ...tx, assetId: 'b', type: 'BUY', quantity: 2 });
    });
    expect([...status.heldAssetIds()]).toEqual(['b']);
    const snapshot = status.readPriceStatusSnapshot(NOW);
    const tickers = snapshot.summary.tickers.map((t) => [t.ticker, t.benchmark, t.state]);
    expect(tickers[0]).toEqual(['BBB', false, 'no-source']);
    expect(tickers.slice(1).every(([, benchmark]) => benchmark)).toBe(true);
    expect(status.listSourcelessHeldAssets()).toEqual([{ assetId: 'b', ticker: 'BBB', name: 'B', lastPriceDate: null }]);
  });
});

/** One whole-sheet price source, last attempted at `lastAttemptAt`. */
async function addSheetSource(db: Awaited<ReturnType<typeof open>>['db'], lastAttemptAt: number) {
  await db.relataMutate((w) => {
    w.insert(db.priceSources, {
      id: 's',
      name: 'Arkusz',
      kind: 'sheet',
      urlTemplate: 'https://docs.google.com/spreadsheets/d/e/x/pub?output=csv',
      mapping: {},
      assetTypes: ['STOCK'],
      tickerMap: {},
      minRefreshMinutes: 60,
      position: 0,
      lastAttemptAt,
    });
  });
}

describe('useRefreshPrices', () => {
  it('without sources: nothing to wait for and an empty result list after a forced refresh', async () => {
    const { hooks } = await open();
    const refresh = vi.fn(async () => {});
    const { result } = renderHook(() => hooks.useRefreshPrices(refresh));
    expect(result.current.remainingMs).toBe(0);
    await act(() => result.current.refreshPrices());
    expect(refresh).toHaveBeenCalledWith({ force: true });
    expect(result.current.results).toEqual([]);
    act(() => result.current.dismiss());
    expect(result.current.results).toBeNull();
  });

  it('counts down the back-off every second and reports a source not asked during the refresh as unchanged', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(NOW);
    const { hooks, db } = await open();
    await addSheetSource(db, NOW - 10_000);
    const { result } = renderHook(() => hooks.useRefreshPrices(async () => {}));
    expect(result.current.remainingMs).toBe(50_000);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(result.current.remainingMs).toBe(47_000);
    await act(() => result.current.refreshPrices());
    expect(result.current.results).toEqual([{ sourceId: 's', name: 'Arkusz', outcome: 'unchanged' }]);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(result.current.remainingMs).toBe(0);
  });

  it('after the clock was set back, an attempt stamped ahead of it neither blocks refreshing nor counts as this refresh', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(NOW);
    const { hooks, db } = await open();
    await addSheetSource(db, NOW + 3_600_000);
    const { result } = renderHook(() => hooks.useRefreshPrices(async () => {}));
    expect(result.current.remainingMs).toBe(0);
    await act(() => result.current.refreshPrices());
    expect(result.current.results).toEqual([{ sourceId: 's', name: 'Arkusz', outcome: 'unchanged' }]);
  });

  it('names the next attempt of a failed source at least 15 minutes on, whatever shorter interval it holds', async () => {
    const { status, db } = await open();
    await addSheetSource(db, NOW);
    await db.relataMutate((w) => w.update(db.priceSources, { id: 's' }, { minRefreshMinutes: 0, lastError: 'HTTP 500' }));
    expect(status.refreshResultsSince(NOW - 1000, undefined, NOW + 1000)).toMatchObject([
      { outcome: 'failed', nextAttemptAt: NOW + 15 * 60_000 },
    ]);
  });
});

describe('usePriceStatus', () => {
  /** A refused NBP rate request of the direct route, in the request log. */
  const logFailedNbpRequest = (db: Awaited<ReturnType<typeof open>>['db'], origin: string) =>
    db.quietMutate((w) =>
      w.insert(db.networkLogs, {
        timestamp: Date.now(),
        url: `${origin}/api/exchangerates/rates/a/usd/?format=json`,
        method: 'GET',
        purpose: 'nbp-rate',
        statusCode: 503,
        error: null,
      }),
    );

  it('keeps the same state object when a re-read finds nothing new, and reads a failed NBP route as a problem', async () => {
    const { hooks, db, NBP_API_ORIGIN } = await open();
    const { result } = renderHook(() => hooks.usePriceStatus());
    await act(settle);
    const before = result.current.summary;
    await act(async () => {
      db.dbEvents.dispatchEvent(new Event('db-updated'));
      await settle();
    });
    expect(result.current.summary).toBe(before);
    expect(result.current.nbp.state).toBe('unknown');
    await act(async () => {
      logFailedNbpRequest(db, NBP_API_ORIGIN);
      await settle();
    });
    expect(result.current.nbp.state).toBe('failed');
    expect(result.current.summary.overall).toEqual({ kind: 'problem' });
  });

  it('rendered with the first screen, reads once that screen and its net worth are painted, not before and not on each change meanwhile', async () => {
    const { hooks, db, NBP_API_ORIGIN } = await open();
    const marks = await import('../../boot/startupMarks');
    const store = await import('../valuation/netWorthStore');
    const call = vi.spyOn(db.getRelataDb(), 'call');
    const reads = () =>
      ['priceStatus.snapshot', 'priceStatus.nbpLogRows'].map((name) => call.mock.calls.filter(([op]) => op === name).length);
    marks.expectFirstScreen();
    const { result } = renderHook(() => hooks.usePriceStatus());
    await act(async () => {
      db.dbEvents.dispatchEvent(new Event('db-updated'));
      db.dbEvents.dispatchEvent(new Event('network-log-updated'));
      await settle();
    });
    expect(reads()).toEqual([0, 0]);
    // The route is a setting and is there at once; a failure logged meanwhile is shown with the reading.
    expect(result.current.fxSource).toBe('direct');
    await act(async () => {
      logFailedNbpRequest(db, NBP_API_ORIGIN);
      await settle();
    });
    expect(result.current.nbp.state).toBe('unknown');
    // The dashboard's net-worth hook begins its computation as the first screen is painted.
    let netWorthShown = () => {};
    await act(async () => {
      marks.markFirstScreenPainted();
      await marks.firstScreenShown();
      netWorthShown = store.expectNetWorthShown(null);
      await settle();
      db.dbEvents.dispatchEvent(new Event('db-updated'));
      await settle();
    });
    expect(reads()).toEqual([0, 0]);
    await act(async () => {
      netWorthShown();
      await store.afterNetWorthShown();
      await settle();
    });
    expect(reads()).toEqual([1, 1]);
    expect(result.current.nbp.state).toBe('failed');
    expect(result.current.summary.overall).toEqual({ kind: 'problem' });
  });
});
