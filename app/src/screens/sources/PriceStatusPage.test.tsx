// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SourcePriceSummary, TickerPriceSummary } from '../../lib/prices/priceRouting';

const NOW = new Date(2026, 11, 14, 10, 0).getTime();
const state = vi.hoisted(() => ({ sources: [] as unknown[], tickers: [] as unknown[] }));
vi.mock('../../lib/prices/usePriceStatus', () => ({
  usePriceStatus: () => ({
    summary: { overall: { kind: 'problem' }, sources: state.sources, tickers: state.tickers },
    sourceNames: [{ id: 'src', name: 'Arkusz' }],
    now: NOW,
    nbp: { state: 'unknown', lastAt: null, networkError: false },
    fxSource: 'direct',
  }),
}));

const { PriceStatusPage } = await import('./PriceStatusPage');

const source = (over: Partial<SourcePriceSummary>): SourcePriceSummary => ({
  id: 'src',
  name: 'Arkusz',
  state: 'ok',
  error: null,
  lastSuccessAt: null,
  nextAttemptAt: null,
  ok: [],
  missing: [],
  problem: false,
  ...over,
});
const ticker = (over: Partial<TickerPriceSummary>): TickerPriceSummary => ({
  ticker: 'AAA',
  benchmark: false,
  sourceId: 'src',
  sourceName: 'Arkusz',
  sourceKind: 'sheet',
  priceDate: null,
  priceSource: null,
  state: 'ok',
  detail: null,
  nextAttemptAt: null,
  problem: false,
  ...over,
});

afterEach(cleanup);

const cellsOf = (testId: string) =>
  screen.getAllByTestId(testId).map((row) => Array.from(row.children, (cell) => cell.textContent));

describe('the price status page', () => {
  it('words each source and ticker, and shows a stored instant or date that is no moment as a dash', () => {
    state.sources = [
      source({ lastSuccessAt: new Date(2026, 0, 5, 7, 3).getTime(), ok: ['AAA'] }),
      source({ id: 'bad', name: 'Zepsute', state: 'failed', error: 'HTTP 500', nextAttemptAt: NOW + 90_000, lastSuccessAt: 9e18, missing: ['BBB'], problem: true }),
    ];
    state.tickers = [
      ticker({ priceDate: '2026-12-13', priceSource: 'own:src' }),
      ticker({ ticker: 'WIG20', benchmark: true, sourceId: null, sourceName: null, state: 'no-source', problem: true }),
      ticker({ ticker: 'ZZZ', priceDate: 'zzz', priceSource: 'manual' }),
    ];
    render(
      <MemoryRouter>
        <PriceStatusPage />
      </MemoryRouter>,
    );
    expect(cellsOf('price-status-source')).toEqual([
      ['Arkusz', 'Ostatnie pobranie: 05.01, 07:03', 'Ceny OK: 1', 'Brak ceny: 0', 'OK'],
      ['Zepsute', 'Ostatnie pobranie: —', 'Ceny OK: 0', 'Brak ceny: 1', 'błąd: HTTP 500 — następna próba za 1:30'],
    ]);
    const tickers = cellsOf('price-status-ticker');
    expect(tickers[0]).toEqual(['AAA', 'Data ceny: 13.12.2026', 'Pochodzenie: Arkusz', 'OK']);
    expect(tickers[1]!.slice(0, 3)).toEqual(['WIG20 (benchmark)', 'Data ceny: —', 'Pochodzenie: —']);
    expect(tickers[2]!.slice(0, 2)).toEqual(['ZZZ', 'Data ceny: —']);
  });
});
