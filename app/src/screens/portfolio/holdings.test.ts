import { describe, expect, it } from 'vitest';
import type { AssetType } from '../../lib/db/schema';
import { filterAndSortHoldings, type Holding } from './holdings';

const h = (name: string, type: AssetType, value: number | null, hasWarning = false): Holding =>
  ({ name, type, value, pnl: value, pnlPercent: null, hasWarning, row: {} }) as unknown as Holding;

describe('filterAndSortHoldings', () => {
  const rows = [h('Mleko', 'STOCK', 10), h('Łosoś', 'STOCK', 10), h('Las', 'ETF', 10), h('Bez ceny', 'STOCK', null, true), h('Abc', 'ETF', null)];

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
    const mixed = [...rows, h('Dziwny', 'WEIRD' as AssetType, 99), h('Kredyt', 'LIABILITY', -5), h('Bon', 'BOND', 1)];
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
    expect(etf.visibleValue).toBe(10);
    const warned = filterAndSortHoldings(rows, 'type', { types: [], warningsOnly: true });
    expect(warned.items.map((r) => r.name)).toEqual(['Bez ceny']);
    expect(warned.visibleValue).toBeNull();
  });
});
