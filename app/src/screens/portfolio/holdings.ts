import { ASSET_TYPE_VALUES, type AssetType } from '../../lib/db/schema';
import type { HoldingsSortKey } from '../../lib/settings/settings';
import type { MoneyJson, Position } from '../../lib/valuation/netWorth';

/*
 * The positions list's rows: each valued position as the list shows it, and the pure sorting and
 * filtering of the saved view.
 */

export interface DisplayRow {
  position: Position;
  currency: string;
  foreign: boolean;
  rateKnown: boolean;
  valuePln: number | null;
  shownPricePln: number | null;
  averagePricePln: number | null;
  profitPln: number | null;
  rateWarning: boolean;
  negativeQuantity: boolean;
  priceStale: boolean;
}

export interface Holding {
  name: string;
  type: AssetType;
  value: number | null;
  pnl: number | null;
  pnlPercent: number | null;
  hasWarning: boolean;
  row: DisplayRow;
}

const num = (m: MoneyJson | null | undefined): number | null => (m ? Number(m.amount) : null);

/** The display row of a position, converted with the engine's rates to PLN (`rates`: PLN per unit). */
export function displayRow(position: Position, rates: Readonly<Record<string, number>>, staleCurrencies: ReadonlySet<string>): DisplayRow {
  const currency = position.currentPrice?.currency ?? position.averagePrice?.currency ?? 'PLN';
  const foreign = currency !== 'PLN';
  const rate = foreign ? rates[currency] : 1;
  const rateKnown = !foreign || (rate !== undefined && rate > 0);
  const toPln = (m: MoneyJson | null | undefined): number | null => {
    const v = num(m);
    if (v === null) return null;
    if (m && m.currency === 'PLN') return v;
    const r = m ? (m.currency === currency ? rate : rates[m.currency]) : undefined;
    return r !== undefined && r > 0 ? v * r : null;
  };
  return {
    position,
    currency,
    foreign,
    rateKnown,
    valuePln: toPln(position.currentTotalValue),
    shownPricePln: foreign ? (rateKnown ? toPln(position.currentPrice) : null) : num(position.currentPrice),
    averagePricePln: toPln(position.averagePrice),
    profitPln: toPln(position.unrealizedPnL),
    rateWarning: foreign && position.currentPrice !== null && staleCurrencies.has(currency),
    negativeQuantity: Number(position.quantity) < 0,
    priceStale: position.priceStale === true,
  };
}

export function holdingOf(row: DisplayRow): Holding {
  const p = row.position;
  const missing = p.valueMissing !== null || p.currentTotalValue === null;
  return {
    name: p.asset.name,
    type: p.asset.type,
    value: row.rateKnown && !missing ? row.valuePln : null,
    pnl: missing || row.negativeQuantity || !row.rateKnown ? null : (row.profitPln ?? 0),
    pnlPercent: row.rateKnown && p.unrealizedPnLPercentage !== null ? Number(p.unrealizedPnLPercentage) : null,
    hasWarning: row.rateWarning || missing || row.negativeQuantity || row.priceStale,
    row,
  };
}

const collator = new Intl.Collator('pl');

function byNullable(key: (h: Holding) => number | null, desc: boolean) {
  return (a: Holding, b: Holding): number => {
    const x = key(a);
    const y = key(b);
    if (x === null && y === null) return 0;
    if (x === null) return 1;
    if (y === null) return -1;
    return desc ? y - x : x - y;
  };
}

// A type outside the list (a damaged row) has no place in it and goes after every listed type.
const typeRank = (type: AssetType): number => {
  const rank = ASSET_TYPE_VALUES.indexOf(type);
  return rank < 0 ? ASSET_TYPE_VALUES.length : rank;
};

const COMPARATORS: Record<HoldingsSortKey, (a: Holding, b: Holding) => number> = {
  'value-desc': byNullable((h) => h.value, true),
  'value-asc': byNullable((h) => h.value, false),
  'pnl-desc': byNullable((h) => h.pnl, true),
  'pnl-asc': byNullable((h) => h.pnl, false),
  'pnlpct-desc': byNullable((h) => h.pnlPercent, true),
  'pnlpct-asc': byNullable((h) => h.pnlPercent, false),
  name: () => 0,
  type: (a, b) => typeRank(a.type) - typeRank(b.type) || byNullable((h) => h.value, true)(a, b),
};

export interface FilterResult {
  items: Holding[];
  typeCounts: Partial<Record<AssetType, number>>;
  warningCount: number;
  total: number;
  visibleValue: number | null;
}

/** Filters by the chosen types (ignoring types no row has) and warnings, then sorts with a name tie-break. */
export function filterAndSortHoldings(
  rows: readonly Holding[],
  sort: HoldingsSortKey,
  filters: { types: readonly string[]; warningsOnly: boolean },
): FilterResult {
  const typeCounts: Partial<Record<AssetType, number>> = {};
  let warningCount = 0;
  for (const row of rows) {
    typeCounts[row.type] = (typeCounts[row.type] ?? 0) + 1;
    if (row.hasWarning) warningCount += 1;
  }
  const active = new Set(filters.types.filter((t) => (typeCounts[t as AssetType] ?? 0) > 0));
  const warningsOnly = filters.warningsOnly && warningCount > 0;
  const compare = COMPARATORS[sort] ?? COMPARATORS['value-desc'];
  const items = rows
    .filter((r) => (active.size === 0 || active.has(r.type)) && (!warningsOnly || r.hasWarning))
    .sort((a, b) => compare(a, b) || collator.compare(a.name, b.name));
  let visibleValue: number | null = null;
  for (const item of items) if (item.value !== null) visibleValue = (visibleValue ?? 0) + item.value;
  return { items, typeCounts, warningCount, total: rows.length, visibleValue };
}
