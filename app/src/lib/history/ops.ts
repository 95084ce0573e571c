import type { OpSignature } from '../../core/ops';
import type { PriceSourceRecord } from '../db/schema';
import type { HistoryTabRow } from '../sheet/sheetTemplate';

/** The stored coverage of one series (a row of `history_sync`). */
export interface HistoryCoverageRow {
  seriesKey: string;
  coveredFrom: string | null;
  coveredTo: string | null;
  lastAttemptAt: number | null;
  lastError: string | null;
}

export interface DateSpan {
  from: string;
  to: string;
}

/** A series the portfolio needs: `PX:<ticker>` (own-source prices) or `FX:<CCY>` (NBP rates). */
export interface HistorySeries {
  seriesKey: string;
  role: 'portfolio' | 'benchmark';
  neededFrom: string;
  neededTo: string;
  row: HistoryCoverageRow | null;
  ticker?: string;
  currencyHint?: string | null;
  route?: { kind: 'own'; sourceId: string; sourceTicker: string };
  currency?: string;
}

/** A due series with the spans the stored coverage lacks. */
export type PlannedSeries = HistorySeries & { missing: DateSpan[] };

export type GapReason = 'syncing' | 'fetch-error' | 'missing' | 'stale-gap';
export interface GapLamp {
  level: 'green' | 'yellow' | 'red';
  items: { label: string; reason: GapReason }[];
}
export interface HistoryGaps {
  priceGaps: { ticker: string; maxAgeDays: number | null }[];
  missingFx: string[];
}

export type BenchmarkSyncStatus =
  | 'ok'
  | 'unknown-ticker'
  | 'fetch-error'
  | 'syncing'
  | 'listed-later'
  | 'no-history'
  | 'no-fx';
export interface BenchmarkResultStatus {
  status: 'ok' | 'no-base-close' | 'no-fx';
  ticker: string;
  baseDate: string;
}

type SourceRef = { source: PriceSourceRecord } | { sourceId: string };
type Moment = { now: number; localOffsetMinutes: number };
type Offset = { localOffsetMinutes: number };

/** History synchronisation: needed series, coverage, sheet history tabs, the gap lamp and look-ups. */
export interface HistoryOps {
  'history.constants': OpSignature<
    Record<string, never>,
    { retryMs: number; workers: number; batchSize: number; sheetHistoryIntervalMs: number; sheetHistoryRoles: string[] }
  >;
  'history.syncState': OpSignature<Moment, { series: HistorySeries[] }>;
  'history.plan': OpSignature<Moment & { kind: 'price' | 'fx' }, PlannedSeries[]>;
  'history.missingRanges': OpSignature<{ series: HistorySeries }, DateSpan[]>;
  'history.storeSeries': OpSignature<
    { seriesKey: string; neededFrom: string; neededTo: string; rows: readonly unknown[]; now: number },
    { stored: boolean; error: string | null; rows: number }
  >;
  'history.recordFailure': OpSignature<{ seriesKey: string; error: string; now: number }, null>;
  'history.sheetHistoryPlan': OpSignature<
    SourceRef & { sheetsHost: string },
    { tabs: { role: 'historia_mies' | 'historia_rok'; gid: string; url: string }[]; decimalSeparator: string | null }
  >;
  'history.hasSheetHistory': OpSignature<SourceRef, boolean>;
  'history.isSheetHistoryDue': OpSignature<{ source: PriceSourceRecord; now: number }, boolean>;
  'history.storeSheetHistory': OpSignature<
    SourceRef & { rows: readonly HistoryTabRow[]; now: number },
    { rows: number; skipped: number }
  >;
  'history.markSheetHistoryRead': OpSignature<{ sourceId: string; now: number }, null>;
  'history.gapLamp': OpSignature<{ series: readonly HistorySeries[]; gaps: HistoryGaps }, GapLamp>;
  'history.benchmarkStatus': OpSignature<
    { result: BenchmarkResultStatus; series: readonly HistorySeries[]; currency: string; firstCloseDate: string | null },
    BenchmarkSyncStatus
  >;
  'history.close': OpSignature<
    Offset & { ticker: string; date: string },
    { close: string; currency: string; date: string } | null
  >;
  'history.fxMid': OpSignature<Offset & { currency: string; date: string }, string | null>;
  'history.firstCloseDate': OpSignature<Offset & { ticker: string }, string | null>;
}
