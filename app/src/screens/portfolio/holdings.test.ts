import { beforeAll, describe, expect, it } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';
import type { AssetType } from '../../lib/db/schema';
import type { Position } from '../../lib/valuation/netWorth';
import type { Holding } from './holdings';
import { fixed2 } from './format';

let holdings: typeof import('./holdings');
let engines: typeof import('../../lib/valuation/netWorthEngine');
let filterAndSortHoldings: (typeof import('./holdings'))['filterAndSortHoldings'];

beforeAll(async () => {
  const { client } = await freshModules(new MemoryStorage());
  await client.loadCore();
  holdings = await import('./holdings');
  engines = await import('../../lib/valuation/netWorthEngine');
  filterAndSortHoldings = holdings.filterAndSortHoldings;
});

const h = (name: string, type: AssetType, value: string | null, hasWarning = false): Holding =>
  ({ name, type, value: value === null ? null : Number(value), valueAmount: value, pnl: value === null ? null : Number(value), pnlPercent: null, hasWarning, row: {} }) as unknown as Holding;

describe('filterAndSortHoldings', () => {
  const rows = [h('Mleko', 'STOCK', '10'), h('Łosoś', 'STOCK', '10'), h('Las', 'ETF', '10'), h('Bez ceny', 'STOCK', null, true), h('Abc', 'ETF', null)];

  it('puts rows without a value last in both directions, then orders by Polish name', () => {
    const names = (sort: 'value-desc' | 'value-asc') => filterAndSortHoldings(rows, sort, { types: [], warningsOnly: false }).items.map((r) => r.name);
    expect(names('value-desc')).toEqual(['Las', 'Łosoś', 'Mleko', 'Abc', 'Bez ceny']);
    expect(names('value-asc')).toEqual(['Las', 'Łosoś', 'Mleko', 'Abc', 'Bez ceny']);
  });

  it('ignores chosen types that no row has and a warnings flag without warnings', () => {
    const result = filterAndSortHoldings(rows, 'name', { types: ['CRYPTO'], warningsOnly: false });
    expect(result.items).toHaveLength(5);
    expect(result.typeCounts).toEqual({ STOCK: 3, ETF: 2 });
    const noWarnings = filterAndSortHoldings(rows.filter((r) => !r.hasWarning), 'name', { types: [], warningsOnly: true });
    expect(noWarnings.items).toHaveLength(4);
    expect(noWarnings.warningCount).toBe(0);
  });

  it('orders by type in the list order, a type outside the list last, then by value with nulls last', () => {
    const mixed = [...rows, h('Dziwny', 'WEIRD' as AssetType, '99'), h('Kredyt', 'LIABILITY', '-5'), h('Bon', 'BOND', '1')];
    expect(filterAndSortHoldings(mixed, 'type', { types: [], warningsOnly: false }).items.map((r) => r.name)).toEqual([
      'Łosoś',
      'Mleko',
      'Bez ceny',
      'Bon',
      'Las',
      'Abc',
      'Kredyt',
      'Dziwny',
    ]);
  });

  it('filters by type and warnings and sums the visible value', () => {
    const etf = filterAndSortHoldings(rows, 'type', { types: ['ETF', 'CRYPTO'], warningsOnly: false });
    expect(etf.items.map((r) => r.name)).toEqual(['Las', 'Abc']);
    expect(etf.visibleValue).toEqual({ amount: '10', currency: 'PLN' });
    const warned = filterAndSortHoldings(rows, 'type', { types: [], warningsOnly: true });
    expect(warned.items.map((r) => r.name)).toEqual(['Bez ceny']);
    expect(warned.visibleValue).toBeNull();
  });
});

describe('display rows in PLN', () => {
  // Worked out as decimals, the way the core values the totals: 345.45 USD × 3.9 = 1347.255 PLN, which
  // shows as 1347.26, where the product of the doubles (1347.2549999999999) would show one grosz less.
  it('converts a foreign position exactly and sums the visible values exactly', () => {
    const engine = new engines.NetWorthEngine('PLN');
    engine.setExchangeRate('USD', 3.9, 0);
    const usd = (amount: string) => ({ amount, currency: 'USD' });
    const position = {
      asset: { id: 'u', ticker: 'USDX', name: 'Dolarowa', type: 'STOCK', subPortfolioId: null, managementMode: 'GLOBAL', isManual: true },
      quantity: '3',
      averagePrice: usd('100.05'),
      currentPrice: usd('115.15'),
      currentTotalValue: usd('345.45'),
      unrealizedPnL: { amount: '746.76', currency: 'PLN' },
      unrealizedPnLPercentage: '15.1',
      valueMissing: null,
    } as unknown as Position;
    const row = holdings.displayRow(position, engine, new Set());
    expect([row.valuePln, row.shownPricePln, row.averagePricePln].map(fixed2)).toEqual(['1347.26', '449.09', '390.20']);

    const pln = (amount: string) => ({ ...position, currentPrice: null, currentTotalValue: { amount, currency: 'PLN' } }) as Position;
    const rows = [holdings.holdingOf(holdings.displayRow(pln('0.105'), engine, new Set())), holdings.holdingOf(holdings.displayRow(pln('0.7'), engine, new Set()))];
    expect(filterAndSortHoldings(rows, 'name', { types: [], warningsOnly: false }).visibleValue).toEqual({ amount: '0.805', currency: 'PLN' });
  });
});
