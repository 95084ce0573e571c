import { getRelataDb, localOffsetMinutes, todayLocal } from '../db';
import { ensureStoredBondData } from '../bonds/storedBondData';
import type { MoneyJson } from '../valuation/netWorth';

/*
 * Returns over the core: one call computes the chosen period, the whole history (for the
 * contributions), the benchmark over the same days and the quality of the prices behind them.
 * Decimals cross as texts; the page only formats them.
 */

export type PeriodId = 'YTD' | '1Y' | '3Y' | 'ALL';
export const PERIODS: readonly PeriodId[] = ['YTD', '1Y', '3Y', 'ALL'];

export type Quality = 'exact' | 'approximate' | 'hidden';
export type TwrMissing = 'no-activity' | 'no-fx' | 'negative-value';
export type MwrMissing = 'no-activity' | 'no-fx' | 'no-solution';

export interface PriceGap {
  assetId: string;
  ticker: string;
  /** Days from the oldest close used to the day it stood for; null: no close at all. */
  maxAgeDays: number | null;
  historyFrom: string | null;
}

export interface PerformanceResult {
  period: { id: PeriodId; start: string; end: string; days: number; isShortened: boolean };
  twr: string | null;
  twrAnnualized: string | null;
  mwr: string | null;
  mwrAnnualized: string | null;
  startValue: MoneyJson;
  endValue: MoneyJson;
  fallbacks: { assetId: string; ticker: string; reason: 'no-source' }[];
  quality: Quality;
  priceGaps: PriceGap[];
  missingFx: string[];
  excludedBonds: string[];
  /** Rows left out because a stored amount is not a finite number (or the currency is blank). */
  leftOut: number;
  twrNegativeOn: string | null;
  twrMissing: TwrMissing | null;
  mwrMissing: MwrMissing | null;
  flows: { date: string; amount: string }[];
}

export interface BenchmarkResult {
  ticker: string;
  baseDate: string;
  endDate: string | null;
  cumulative: string | null;
  annualized: string | null;
  diff: string | null;
  diffCumulative: string | null;
  quality: Quality;
  maxAgeDays: number | null;
  since: string | null;
  status: 'ok' | 'no-base-close' | 'no-fx';
}

export type BenchmarkStatus =
  | 'ok'
  | 'unknown-ticker'
  | 'fetch-error'
  | 'syncing'
  | 'listed-later'
  | 'no-history'
  | 'no-fx';

export interface BenchmarkState {
  ticker: string;
  inherited: boolean;
  globalTicker: string;
  result: BenchmarkResult;
  status: BenchmarkStatus;
  /** The currency of the benchmark's end close, when there is one. */
  currency: string | null;
  firstClose: string | null;
  /** The performance the benchmark was compared with (it may start later than the period). */
  portfolio: PerformanceResult;
}

export interface ContributionsResult {
  contributed: MoneyJson;
  contributedReal: MoneyJson;
  gain: MoneyJson;
  gainReal: MoneyJson;
  simpleReturn: string | null;
  simpleReturnAnnualized: string | null;
  realReturn: string | null;
  realReturnAnnualized: string | null;
  realApproximate: boolean;
  cpiThrough: string;
  cpiEstimated: boolean;
  missing: 'no-fx' | 'excluded-bonds' | 'non-positive-contribution' | null;
  since: string;
}

export interface ContributionsState {
  result: ContributionsResult | null;
  quality: Quality;
  gaps: PriceGap[];
}

export type LampLevel = 'green' | 'yellow' | 'red';
export type LampReason = 'syncing' | 'fetch-error' | 'missing' | 'stale-gap';
export interface SyncLamp {
  level: LampLevel;
  items: { label: string; reason: LampReason }[];
}

export interface PerformanceReading {
  result: PerformanceResult | null;
  all: PerformanceResult | null;
  contributions: ContributionsState;
  /** Names of held instruments valued without a price source. */
  sourceless: string[];
  lamp: SyncLamp;
  benchmark: BenchmarkState | null;
}

/** The whole reading of one sub-portfolio (null: the whole portfolio) and period, as of today. */
export function readPerformance(subPortfolioId: string | null, period: PeriodId, now: number = Date.now()) {
  ensureStoredBondData();
  return getRelataDb().call('returns.performance', {
    subPortfolioId,
    period,
    today: todayLocal(now),
    localOffsetMinutes: localOffsetMinutes(now),
    // The history series needed now, with their download state, join the lamp and the benchmark's status.
    now,
  });
}

/** exact (0 to 7 days), approximate (8 to 35), hidden (older, or no price at all). */
export function priceAgeQuality(days: number | null): Quality {
  if (days === null) return 'hidden';
  if (days <= 7) return 'exact';
  if (days <= 35) return 'approximate';
  return 'hidden';
}
