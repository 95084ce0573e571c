import { ASSET_TYPE_VALUES, type AssetType } from '../../lib/db/schema';
import type { HoldingsSortKey } from '../../lib/settings/settings';
import { Money } from '../../lib/money/money';
import type { MoneyJson, Position } from '../../lib/valuation/netWorth';
import type { NetWorthEngine } from '../../lib/valuation/netWorthEngine';

/*
 * The positions list's rows: each valued position as the list shows it, and the pure sorting and
 * filtering of the saved view.
 */

export interface DisplayRow {
  position: Position;
  currency: string;
  foreign: boolean;
  rateKnown: boolean;
  /** PLN amounts as exact decimal text, converted by the core as the totals are. */
  valuePln: string | null;
  shownPricePln: string | null;
  averagePricePln: string | null;
  profitPln: string | null;
  rateWarning: boolean;
  negativeQuantity: boolean;
  priceStale: boolean;
}

export interface Holding {
  name: string;
  type: AssetType;
  value: number | null;
  /** The value as exact decimal text, for the sum of the visible rows. */
  valueAmount: string | null;
  pnl: number | null;
  pnlPercent: number | null;
  hasWarning: boolean;
  row: DisplayRow;
}

/** What a row needs of the net-worth hook's engine: its rates and its exact conversion to PLN. */
export type PlnConverter = Pick<NetWorthEngine, 'getExchangeRate' | 'convertToBase'>;

/**
 * The display row of a position in PLN at the engine's rates. The conversion is the core's decimal one:
 * a product of doubles may land just below a half grosz (345.45 × 3.9) and show one grosz less than
 * the totals beside it.
 */
export function displayRow(position: Position, engine: PlnConverter, staleCurrencies: ReadonlySet<string>): DisplayRow {
  const currency = position.currentPrice?.currency ?? position.averagePrice?.currency ?? 'PLN';
  const foreign = currency !== 'PLN';
  const rateKnown = !foreign || engine.getExchangeRate(currency) !== null;
  const toPln = (m: MoneyJson | null | undefined): string | null => {
    if (!m) return null;
    if (m.currency === 'PLN') return m.amount;
    return engine.convertToBase(m)?.amount ?? null;
  };
  return {
    position,
    currency,
    foreign,
    rateKnown,
    valuePln: toPln(position.currentTotalValue),
    shownPricePln: foreign ? (rateKnown ? toPln(position.currentPrice) : null) : (position.currentPrice?.amount ?? null),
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
  const valueAmount = row.rateKnown && !missing ? row.valuePln : null;
  return {
    name: p.asset.name,
    type: p.asset.type,
    value: valueAmount === null ? null : Number(valueAmount),
    valueAmount,
    pnl: missing || row.negativeQuantity || !row.rateKnown ? null : Number(row.profitPln ?? 0),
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
  visibleValue: MoneyJson | null;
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
  // Summed as decimals, as the totals are: two doubles added may show one grosz less (0.105 + 0.7).
  let visibleValue: Money | null = null;
  for (const item of items)
    if (item.valueAmount !== null) {
      const value = Money.fromString(item.valueAmount, 'PLN');
      visibleValue = visibleValue ? visibleValue.add(value) : value;
    }
  return { items, typeCounts, warningCount, total: rows.length, visibleValue: visibleValue?.toJSON() ?? null };
}
