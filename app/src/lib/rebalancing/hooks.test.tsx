// @vitest-environment happy-dom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

// The session's own seams: an open database, no price to fetch, and rate look-ups the test answers.
vi.mock('../db', () => ({
  getDatabaseReadyPromise: () => Promise.resolve(),
  isDatabaseInitialized: () => true,
  isDatabaseInitializing: () => false,
}));
vi.mock('../db/changes', () => ({ useDbVersion: () => 0 }));
vi.mock('../dates/dates', () => ({ addDays: (date: string) => date }));
vi.mock('../market/marketData', () => ({ getMarketDataService: () => ({ getLatestPrice: () => Promise.resolve() }) }));
const lookups: { currency: string; answer: (rate: string | null) => void }[] = [];
vi.mock('../prices/quotes', () => ({
  fxQuoteAt: (currency: string) =>
    new Promise((resolve) => lookups.push({ currency, answer: (rate) => resolve({ rate }) })),
}));
const FX_PAIRS = ['USD|2025-01-02', 'USD|2025-03-03', 'USD|2026-12-12'];
vi.mock('./rebalancing', async (original) => ({
  ...(await original<typeof import('./rebalancing')>()),
  collectSessionPrices: () => Promise.resolve({}),
  // Every answer is a new object, as the core's is: each rate that arrives recomputes the session.
  computeSession: () => ({
    input: {},
    fingerprint: 'f',
    preview: { blockers: [], warnings: [] },
    output: { status: 'ok', trades: [], summary: {}, warnings: [] },
    pricesAsOf: null,
    accounts: [],
    fxPairs: [...FX_PAIRS],
    unpriced: [],
    outdated: [],
    overrideRows: { price: [], avgPrice: [] },
    overrideOptions: { price: [], avgPrice: [] },
    weights: { targets: {}, outside: [], outsideTotal: null, held: [] },
  }),
}));

afterEach(() => cleanup());

describe('useRebalancingSession', () => {
  it('stops loading once every rate of the day before has been looked up, though answers arrive between them', async () => {
    const { useRebalancingSession } = await import('./hooks');
    const { result } = renderHook(() => useRebalancingSession());
    // Each look-up is answered only after the session has been recomputed with the rate before it.
    let answered = 0;
    for (let round = 0; round < 10; round++) {
      await act(async () => {
        await new Promise((r) => setTimeout(r, 20));
        if (answered < lookups.length) lookups[answered++]!.answer('4.0');
      });
    }
    expect(answered).toBe(lookups.length);
    // One look-up per pair: a restarted look-up does not ask again for what is already asked.
    expect(lookups).toHaveLength(FX_PAIRS.length);
    await waitFor(() => expect(result.current.loading).toBe(false));
  });
});
