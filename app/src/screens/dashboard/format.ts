import { Money } from '../../lib/money/money';
import { priceAgeQuality, type PriceGap } from '../../lib/returns/performance';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { countOf } from '../../ui/plural';
import { fillText, UI_TEXTS } from '../../ui/texts';

const RETURNS = UI_TEXTS.PL.DASHBOARD.RETURNS;

const PERCENT = new Intl.NumberFormat('pl-PL', {
  style: 'percent',
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
  signDisplay: 'exceptZero',
});
const POINTS = new Intl.NumberFormat('pl-PL', {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
  signDisplay: 'exceptZero',
});

/** A return (a fraction, as the core's decimal text) as a signed percentage: "+5,23%". */
export function formatReturn(value: string): string {
  return PERCENT.format(Number(value));
}

/** A difference of two returns in percentage points: "-1,20 pp". */
export function formatPoints(value: string): string {
  return `${POINTS.format(Number(value) * 100)}\u00a0pp`;
}

/** A calendar day YYYY-MM-DD in the Polish numeric form, taken in UTC. */
export function formatDay(day: string): string {
  return new Date(`${day}T00:00:00Z`).toLocaleDateString('pl-PL', { timeZone: 'UTC' });
}

/** A month YYYY-MM (or a day) as MM.YYYY. */
export function formatMonth(month: string): string {
  return `${month.slice(5, 7)}.${month.slice(0, 4)}`;
}

export function formatMoney(value: MoneyJson): string {
  return Money.fromJSON(value).format();
}

/** neutral at zero, destructive below, success above (the value rounded to 4 decimals). */
export function toneOf(value: string | null): 'neutral' | 'negative' | 'positive' {
  if (value === null) return 'neutral';
  const v = Number(value);
  // Half away from zero, as the figure itself is rounded for display: Math.round would take -0.00005
  // (shown as "-0,01%") to zero.
  if (Math.round(Math.abs(v) * 10_000) === 0) return 'neutral';
  return v < 0 ? 'negative' : 'positive';
}

export const TONE_CLASSES = {
  neutral: 'text-foreground',
  negative: 'text-destructive',
  positive: 'text-success',
} as const;

/** Why figures are hidden: the tickers without a recent enough close and, when known, how old the last is. */
export function hiddenDataText(gaps: readonly PriceGap[]): string {
  const hidden = gaps.filter((g) => priceAgeQuality(g.maxAgeDays) === 'hidden');
  const tickers = hidden.map((g) => g.ticker).join(', ');
  const ages = hidden.map((g) => g.maxAgeDays).filter((a): a is number => a !== null);
  if (ages.length > 0) return fillText(RETURNS.HIDDEN_STALE, { tickers, days: Math.max(...ages) });
  return fillText(RETURNS.HIDDEN_NONE, { tickers });
}

export function gapLine(gap: PriceGap): string {
  if (gap.historyFrom === null || gap.maxAgeDays === null) return fillText(RETURNS.GAP_LINE_NO_HISTORY, { ticker: gap.ticker });
  return fillText(RETURNS.GAP_LINE, {
    ticker: gap.ticker,
    from: formatMonth(gap.historyFrom),
    days: countOf(gap.maxAgeDays, RETURNS.GAP_LINE_DAYS),
  });
}
