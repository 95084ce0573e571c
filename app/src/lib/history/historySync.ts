import { getLoadedCore } from '../../core/client';
import type { EngineSession } from '../../core/backgroundEngine';
import { SHEETS_HOST } from '../../config';
import type { PriceSourceRecord } from '../db/schema';
import { getRelataDb, localOffsetMinutes, readInBackground, relataMutate } from '../db';
import { errorMessage, HttpStatusError, typedSourceError, withTypedErrors } from '../market/sourceErrors';
import { isNetworkOffline } from '../network/networkLog';
import { nextTask } from '../platform/nextTask';
import { addDays } from '../dates/dates';
import { type DatedRate, getNbpRateClient, MAX_RANGE_DAYS, type NbpRateClient } from '../nbp/nbp';
import {
  getOwnSourceClient,
  type HistoryAnswerArgs,
  type HistoryRequestCache,
  type OwnSourceClient,
} from '../ownSource/ownSource';
import { fetchSheetTab, type HistoryTabRow } from '../sheet/sheetTemplate';
import type {
  BenchmarkResultStatus,
  BenchmarkSyncStatus,
  DateSpan,
  GapLamp,
  HistoryGaps,
  HistorySeries,
  PlannedSeries,
} from './ops';

export type * from './ops';

/*
 * History synchronisation: keeps the stored price and rate history complete for the days the
 * portfolio needs. The core says which series are due over which spans and stores what came back
 * with the coverage it proves; this service downloads (through the own-source and NBP clients and
 * the sheet's history tabs), runs two series at a time and coalesces requests into one more run.
 * Long answers (years of daily closes) are read on the background engine and stored by the page, one
 * write per series, in a task of its own: reading and storing together held up the page too long.
 */

const constants = () => getLoadedCore().call('history.constants');

export interface HistorySyncOptions {
  now?: () => number;
  nbp?: NbpRateClient;
  ownSource?: OwnSourceClient;
  sheetsHost?: string;
}

/** What one span's download brought: rows, or an own source's answer for the engine to read them from. */
export type SpanDownload = readonly unknown[] | { historyAnswer: HistoryAnswerArgs };

export interface SheetHistoryCounts {
  rows: number;
  rejected: number;
  skipped: number;
}

/** Runs the task over the items with at most `workers` running at a time, each taking the next in order. */
export async function runPool<T>(items: readonly T[], workers: number, task: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const item = items[next++] as T;
      await task(item);
    }
  };
  await Promise.all(Array.from({ length: Math.min(workers, items.length) }, worker));
}

export class HistorySyncService {
  static #instance: HistorySyncService | null = null;

  /** The page's one synchroniser, made on first use. */
  static getInstance(): HistorySyncService {
    HistorySyncService.#instance ??= new HistorySyncService();
    return HistorySyncService.#instance;
  }

  readonly #now: () => number;
  readonly #nbp: () => NbpRateClient;
  readonly #ownSource: () => OwnSourceClient;
  readonly #sheetsHost: string;
  #inFlight: Promise<void> | null = null;
  #rerunRequested = false;

  constructor(options: HistorySyncOptions = {}) {
    this.#now = options.now ?? Date.now;
    this.#nbp = () => options.nbp ?? getNbpRateClient();
    this.#ownSource = () => options.ownSource ?? getOwnSourceClient();
    this.#sheetsHost = options.sheetsHost ?? SHEETS_HOST;
  }

  /**
   * Makes the history as complete as one run can; never fails. A call while a run is under way
   * asks for exactly one more run after it and answers the running one. Nothing in demo mode.
   */
  ensureHistory(): Promise<void> {
    if (isNetworkOffline()) return Promise.resolve();
    if (this.#inFlight) {
      this.#rerunRequested = true;
      return this.#inFlight;
    }
    const running = this.runUntilSettled().finally(() => {
      this.#inFlight = null;
    });
    this.#inFlight = running;
    return running;
  }

  async runUntilSettled(): Promise<void> {
    do {
      this.#rerunRequested = false;
      await this.run();
    } while (this.#rerunRequested);
  }

  /** Every needed series with its coverage row. */
  getSyncState(): { series: HistorySeries[] } {
    const now = this.#now();
    return getRelataDb().call('history.syncState', { now, localOffsetMinutes: localOffsetMinutes(now) });
  }

  /** The due series of one kind; computed afresh, as stored prices may reveal currencies. */
  #due(kind: 'price' | 'fx'): PlannedSeries[] {
    const now = this.#now();
    return getRelataDb().call('history.plan', { now, localOffsetMinutes: localOffsetMinutes(now), kind });
  }

  async run(): Promise<void> {
    try {
      await this.readSheetHistory();
      const { workers } = constants();
      const prices = this.#due('price');
      const cache: HistoryRequestCache = new Map();
      if (prices.length > 0) {
        const sources = getRelataDb().call('prices.loadSources');
        await runPool(prices, workers, (series) => this.syncPrices(series, sources, cache));
      }
      await runPool(this.#due('fx'), workers, (series) => this.syncFx(series));
    } catch (error) {
      console.warn('[HISTORY] Sync failed:', error);
    }
  }

  syncPrices(series: PlannedSeries, sources: readonly PriceSourceRecord[], cache: HistoryRequestCache): Promise<void> {
    const source = sources.find((s) => s.id === series.route?.sourceId);
    const sourceTicker = series.route?.sourceTicker ?? series.ticker ?? '';
    return this.syncSeries(series, (span) => {
      if (!source) return Promise.reject(new Error(`Unknown price source ${series.route?.sourceId ?? ''}`));
      // A per-ticker source answers 404 for an instrument it does not know: no rows, not a failure.
      return this.#ownSource()
        .downloadHistory(source, sourceTicker, span, cache)
        .then((historyAnswer): SpanDownload => ({ historyAnswer }))
        .catch((error: unknown) => {
          if (error instanceof HttpStatusError && error.status === 404) return [];
          throw error;
        });
    });
  }

  syncFx(series: PlannedSeries): Promise<void> {
    return this.syncSeries(series, async (span) => {
      // One range of NBP's at a time, each its own flow: a flow over years reads every answer before
      // again at each of its steps, which held up the page longer and longer.
      const rows: DatedRate[] = [];
      for (const range of nbpRanges(span))
        rows.push(...(await this.#nbp().fetchMidRateRange(series.currency ?? '', range.from, range.to)));
      return rows;
    });
  }

  /**
   * Fetches each missing span in order, reads the answers on the background engine, then stores the
   * rows and the widened coverage in one write.
   */
  async syncSeries(series: PlannedSeries, fetch: (span: DateSpan) => Promise<SpanDownload>): Promise<void> {
    const key = series.seriesKey;
    let failure: string;
    try {
      const downloads: SpanDownload[] = [];
      for (const span of series.missing) downloads.push(await fetch(span));
      const rows = await readRows(downloads);
      const args = { seriesKey: key, neededFrom: series.neededFrom, neededTo: series.neededTo, rows, now: this.#now() };
      // A series that never had coverage and got nothing is recorded "no-data" in the same write.
      await relataMutate((db) => db.call('history.storeSeries', args));
      return;
    } catch (error) {
      failure = errorMessage(typedSourceError(error));
      console.warn(`[HISTORY] ${key} sync failed:`, error);
    }
    try {
      const args = { seriesKey: key, error: failure, now: this.#now() };
      await relataMutate((db) => db.call('history.recordFailure', args));
    } catch (error) {
      console.warn(`[HISTORY] Could not record ${key} failure:`, error);
    }
  }

  /** Reads the history tabs of every sheet source that has them and has not been read for 7 days. */
  async readSheetHistory(): Promise<void> {
    const now = this.#now();
    const core = getLoadedCore();
    for (const source of getRelataDb().call('prices.loadSources')) {
      if (!core.call('history.isSheetHistoryDue', { source, now })) continue;
      try {
        await this.readSheetHistoryTabs(source);
      } catch (error) {
        console.warn(`[HISTORY] ${source.name}: history tabs not read:`, error);
        // A failing sheet waits a week too, unless a screen asks for it.
        try {
          await relataMutate((db) => db.call('history.markSheetHistoryRead', { sourceId: source.id, now }));
          source.historyReadAt = now;
        } catch (failed) {
          console.warn(`[HISTORY] Could not record ${source.name} history failure:`, failed);
        }
      }
    }
  }

  /** Downloads the source's history tabs, reads them on the background engine and stores their rows in one write. */
  async readSheetHistoryTabs(source: PriceSourceRecord): Promise<SheetHistoryCounts> {
    const plan = withTypedErrors(() =>
      getLoadedCore().call('history.sheetHistoryPlan', { source, sheetsHost: this.#sheetsHost }),
    );
    if (isNetworkOffline()) return { rows: 0, rejected: 0, skipped: 0 };
    const texts: string[] = [];
    for (const tab of plan.tabs) texts.push(await fetchSheetTab(tab.url, 'own-source-history'));
    const separator = plan.decimalSeparator ? { decimalSeparator: plan.decimalSeparator } : {};
    const { rows, rejected } = await inBackgroundTyped(async (engine) => {
      const read = { rows: [] as HistoryTabRow[], rejected: 0 };
      for (const [index, tab] of plan.tabs.entries()) {
        const text = texts[index] ?? '';
        const parsed = await engine.call('sheet.parseHistoryTab', { text, role: tab.role, gid: tab.gid, ...separator });
        read.rows.push(...parsed.rows);
        read.rejected += parsed.rejected.length;
      }
      return read;
    });
    await nextTask();
    const now = this.#now();
    const stored = await relataMutate((db) => db.call('history.storeSheetHistory', { source, rows, now }));
    source.historyReadAt = now;
    return { rows: stored.rows, rejected, skipped: stored.skipped };
  }
}

/** The span cut into NBP's longest ranges, as NBP's range flow asks for them. */
export function nbpRanges(span: DateSpan): DateSpan[] {
  const ranges: DateSpan[] = [];
  for (let from = span.from; from <= span.to; from = addDays(from, MAX_RANGE_DAYS)) {
    const last = addDays(from, MAX_RANGE_DAYS - 1);
    ranges.push({ from, to: last < span.to ? last : span.to });
  }
  return ranges;
}

/** A job on the background engine (no database needed), its core errors turned into the source errors. */
async function inBackgroundTyped<T>(job: (engine: EngineSession) => Promise<T>): Promise<T> {
  try {
    return await readInBackground(job, { database: false });
  } catch (error) {
    throw typedSourceError(error);
  }
}

/** The rows of a series' downloads; own sources' answers are read on the background engine. */
async function readRows(downloads: readonly SpanDownload[]): Promise<unknown[]> {
  const rows: unknown[] = [];
  if (downloads.some((download) => 'historyAnswer' in download)) {
    await inBackgroundTyped(async (engine) => {
      for (const download of downloads)
        rows.push(...('historyAnswer' in download ? await engine.call('ownSource.historyAnswer', download.historyAnswer) : download));
    });
    await nextTask();
  } else {
    for (const download of downloads) rows.push(...(download as readonly unknown[]));
  }
  return rows;
}

/** The source's history tabs as role and gid pairs. */
export const sheetHistoryTabs = (source: PriceSourceRecord): { role: string; gid: string }[] =>
  withTypedErrors(() => getLoadedCore().call('history.sheetHistoryPlan', { source, sheetsHost: SHEETS_HOST })).tabs.map(
    ({ role, gid }) => ({ role, gid }),
  );

export const hasSheetHistory = (source: PriceSourceRecord): boolean =>
  getLoadedCore().call('history.hasSheetHistory', { source });

export const isSheetHistoryDue = (source: PriceSourceRecord, now: number = Date.now()): boolean =>
  getLoadedCore().call('history.isSheetHistoryDue', { source, now });

/** The spans of a series that its coverage lacks. */
export const missingRanges = (series: HistorySeries): DateSpan[] =>
  getLoadedCore().call('history.missingRanges', { series });

/** The traffic light of data gaps over the needed series and the gaps the returns engine found. */
export const syncGapLamp = (series: readonly HistorySeries[], gaps: HistoryGaps): GapLamp =>
  getLoadedCore().call('history.gapLamp', { series, gaps });

export const benchmarkSyncStatus = (
  result: BenchmarkResultStatus,
  series: readonly HistorySeries[],
  currency: string,
  firstCloseDate: string | null,
): BenchmarkSyncStatus => getLoadedCore().call('history.benchmarkStatus', { result, series, currency, firstCloseDate });

/** The first stored close of a ticker (history or cache), for the benchmark status. */
export const firstCloseDate = (ticker: string): string | null =>
  getRelataDb().call('history.firstCloseDate', { ticker, localOffsetMinutes: localOffsetMinutes() });
