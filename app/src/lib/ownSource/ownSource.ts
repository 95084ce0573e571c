import { getLoadedCore } from '../../core/client';
import type { CoreArgs, CoreArgsParam, CoreResult, PlainOp } from '../../core/ops';
import { SHEETS_HOST } from '../../config';
import type { PriceSourceRecord } from '../db/schema';
import { getRelataDb, localOffsetMinutes, relataMutate, todayLocal } from '../db';
import type { MoneyJSON } from '../money/money';
import { downloadText } from '../market/download';
import { isNetworkOffline, offlineError, type NetworkPurpose } from '../network/networkLog';
import { isSingleRequestSource, OWN_SOURCE_TIMEOUT_MS, type TickerStatus } from '../prices/priceRouting';
import { errorMessage, HttpStatusError, OwnSourceError, withTypedErrors, type OwnSourceErrorDetail } from '../market/sourceErrors';

/*
 * The own-source client: downloads prices and history from the user's own price sources. The core
 * plans every request and reads every answer; this client fetches, shares downloads that are
 * already running, runs a per-ticker source's calls one after another, and aborts after 10 s.
 */

export interface TickerEntry {
  /** The portfolio's ticker, under which results and rows are stored. */
  ticker: string;
  /** The ticker the source knows the instrument by. */
  sourceTicker: string;
}

export interface CurrentPrice {
  price: MoneyJSON;
  currency: string;
  asOfDate: string;
}

export type CurrentPrices = Record<string, CurrentPrice>;

export interface SourcePriceRow {
  date: string;
  price: MoneyJSON;
  ticker?: string;
}

export interface DroppedRow {
  ticker: string;
  row: number;
  value: string;
  reason: string;
}

export type SourceTestResult =
  | {
      rows: number;
      first: string;
      newest: string;
      newestPrice: MoneyJSON;
      detectedSeparator?: string;
      dropped?: DroppedRow[];
    }
  | { kind: 'UnknownDecimalSeparator' }
  | { kind: 'http'; status: number }
  | { kind: 'network'; message: string }
  | OwnSourceErrorDetail;

export interface RequestPlan {
  url: string;
  headers: Record<string, string>;
  secret?: string;
  requestKey: string;
  cacheKey?: string;
}

export interface PricePlan {
  toPrice: TickerEntry[];
  benchmarks: string[];
  limit: number | null;
}

export interface PriceAnswer {
  results: CurrentPrices;
  benchmarkResults: CurrentPrices;
  rows: (SourcePriceRow & { ticker: string })[];
  statuses: Record<string, TickerStatus>;
  activeRows: number | null;
}

type RequestPurpose = 'price' | 'history' | 'test';

const NETWORK_PURPOSE: Record<RequestPurpose, NetworkPurpose> = {
  price: 'own-source-price',
  history: 'own-source-history',
  test: 'own-source-test',
};

interface RequestParams {
  sourceTicker?: string;
  from?: string;
  to?: string;
}

export interface OwnSourceClientOptions {
  /** The spreadsheet service's document host, the one host own sources may be read from. */
  sheetsHost?: string;
  timeoutMs?: number;
  now?: () => number;
}

/** A downloaded body, shared by the history reads of one run (keyed by source, ticker and range). */
export type HistoryRequestCache = Map<string, Promise<string>>;

/** A history download with what the core reads its rows by (`ownSource.historyAnswer`). */
export type HistoryAnswerArgs = CoreArgs<'ownSource.historyAnswer'>;

const core = <K extends PlainOp>(operation: K, ...args: CoreArgsParam<K>): CoreResult<K> =>
  withTypedErrors(() => getLoadedCore().call(operation, ...args));

export class OwnSourceClient {
  readonly #sheetsHost: string;
  readonly #timeoutMs: number;
  readonly #now: () => number;
  /** Running downloads by source and URL. */
  readonly #inFlight = new Map<string, Promise<string>>();
  /** The running whole-sheet fetch of each source. */
  readonly #sheetInFlight = new Map<string, Promise<CurrentPrices>>();
  /** The last queued per-ticker fetch of each source. */
  readonly #perTickerQueue = new Map<string, Promise<unknown>>();

  constructor(options: OwnSourceClientOptions = {}) {
    this.#sheetsHost = options.sheetsHost ?? SHEETS_HOST;
    this.#timeoutMs = options.timeoutMs ?? OWN_SOURCE_TIMEOUT_MS;
    this.#now = options.now ?? Date.now;
  }

  #today(now: number): string {
    return todayLocal(now);
  }

  /**
   * The request for a purpose: refused in demo mode before anything is built; the template and the
   * host (the sheets host, no explicit port) are checked by the core.
   */
  #plan(source: PriceSourceRecord, purpose: RequestPurpose, params: RequestParams): RequestPlan {
    if (isNetworkOffline()) throw offlineError();
    const today = this.#today(this.#now());
    return core('ownSource.planRequest', { source, purpose, ...params, sheetsHost: this.#sheetsHost, today });
  }

  /** One download per source and URL while it runs, whoever asks and for whatever purpose. */
  #download(plan: RequestPlan, purpose: RequestPurpose): Promise<string> {
    const running = this.#inFlight.get(plan.requestKey);
    if (running) return running;
    const download = downloadText(plan.url, {
      purpose: NETWORK_PURPOSE[purpose],
      timeoutMs: this.#timeoutMs,
      headers: plan.headers,
      ...(plan.secret ? { secret: plan.secret } : {}),
    }).finally(() => this.#inFlight.delete(plan.requestKey));
    this.#inFlight.set(plan.requestKey, download);
    return download;
  }

  fetchBody(source: PriceSourceRecord, params: RequestParams, purpose: RequestPurpose): Promise<string> {
    try {
      return this.#download(this.#plan(source, purpose, params), purpose);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /**
   * Current prices of the tickers, keyed by portfolio ticker. Whole-sheet calls share a running
   * fetch when it covers their tickers; per-ticker calls of one source run one after another.
   */
  fetchCurrent(source: PriceSourceRecord, tickers: readonly TickerEntry[]): Promise<CurrentPrices> {
    if (isSingleRequestSource(source)) return this.#fetchWholeSheet(source, tickers);
    const previous = this.#perTickerQueue.get(source.id) ?? Promise.resolve();
    const next = previous.catch(() => {}).then(() => this.#fetchCurrentNow(source, tickers));
    this.#perTickerQueue.set(source.id, next);
    return next;
  }

  async #fetchWholeSheet(source: PriceSourceRecord, tickers: readonly TickerEntry[]): Promise<CurrentPrices> {
    const running = this.#sheetInFlight.get(source.id);
    if (running) {
      const result = await running;
      if (tickers.every((t) => t.ticker in result)) return result;
      return this.#fetchCurrentNow(source, tickers);
    }
    const fetch = this.#fetchCurrentNow(source, tickers).finally(() => this.#sheetInFlight.delete(source.id));
    this.#sheetInFlight.set(source.id, fetch);
    return fetch;
  }

  async #fetchCurrentNow(source: PriceSourceRecord, tickers: readonly TickerEntry[]): Promise<CurrentPrices> {
    const now = this.#now();
    const today = this.#today(now);
    let attempted: string[] = tickers.map((t) => t.ticker);
    let answer: PriceAnswer;
    try {
      const plan = getRelataDb().call('ownSource.planCurrent', { source, tickers });
      attempted = [...plan.toPrice.map((t) => t.ticker), ...plan.benchmarks];
      if (isSingleRequestSource(source)) {
        const text = await this.fetchBody(source, {}, 'price');
        answer = core('ownSource.priceAnswer', { source, text, ...plan, today });
      } else {
        answer = { results: {}, benchmarkResults: {}, rows: [], statuses: {}, activeRows: null };
        for (const entry of plan.toPrice.slice(0, plan.limit ?? undefined)) {
          const part = await this.#priceOneTicker(source, entry, today);
          Object.assign(answer.results, part.results);
          Object.assign(answer.statuses, part.statuses);
          answer.rows.push(...part.rows);
        }
      }
    } catch (error) {
      await this.recordAttempt(source, error, null, attempted);
      throw error;
    }
    await this.persistCurrent(source, answer, now);
    await this.recordAttempt(source, null, answer.activeRows);
    return answer.results;
  }

  /** One ticker of a per-ticker source; a 404 means the source does not know it. */
  async #priceOneTicker(source: PriceSourceRecord, entry: TickerEntry, today: string): Promise<PriceAnswer> {
    const args = { source, toPrice: [entry], today };
    let text: string;
    try {
      text = await this.fetchBody(source, { sourceTicker: entry.sourceTicker }, 'price');
    } catch (error) {
      if (error instanceof HttpStatusError) return core('ownSource.priceAnswer', { ...args, httpStatus: error.status });
      throw error;
    }
    return core('ownSource.priceAnswer', { ...args, text });
  }

  /** Stores current prices, their history rows and the statuses in one write. */
  async persistCurrent(source: PriceSourceRecord, answer: Omit<PriceAnswer, 'activeRows'>, now: number): Promise<void> {
    const empty = (map: object) => Object.keys(map).length === 0;
    if (empty(answer.results) && empty(answer.benchmarkResults) && empty(answer.statuses)) return;
    const { results, rows, benchmarkResults, statuses } = answer;
    const args = { source, results, rows, benchmarkResults, statuses, now, localOffsetMinutes: localOffsetMinutes(now) };
    await relataMutate((db) => db.call('ownSource.persistCurrent', args));
  }

  /**
   * Records an attempt on the source row (and `source-error` for the tickers on failure); the core
   * masks the API key in the stored text. The caller's record gets the same values. Never fails.
   */
  async recordAttempt(
    source: PriceSourceRecord,
    error: unknown,
    activeRows: number | null = null,
    tickers: readonly string[] = [],
  ): Promise<void> {
    const failure =
      error === null || error === undefined
        ? null
        : { message: errorMessage(error), fields: error instanceof OwnSourceError ? error.detail : {} };
    const args = { source, error: failure, activeRows, tickers, now: this.#now() };
    try {
      const patch = await relataMutate((db) => db.call('ownSource.recordAttempt', args));
      Object.assign(source, patch);
    } catch (failed) {
      console.warn(`[OWN-SOURCE] Could not record attempt of ${source.name}:`, failed);
    }
  }

  /** History rows of one instrument dated before the cut-off day (and within the range of a ranged source). */
  async fetchHistory(
    source: PriceSourceRecord,
    sourceTicker: string,
    range: { from: string; to: string },
    cache?: HistoryRequestCache,
  ): Promise<SourcePriceRow[]> {
    return core('ownSource.historyAnswer', await this.downloadHistory(source, sourceTicker, range, cache));
  }

  /**
   * The download of `fetchHistory`, its rows not yet read: a long answer can then be read where it
   * does not hold up the page (the history synchronisation reads it on the background engine).
   */
  async downloadHistory(
    source: PriceSourceRecord,
    sourceTicker: string,
    range: { from: string; to: string },
    cache?: HistoryRequestCache,
  ): Promise<HistoryAnswerArgs> {
    const now = this.#now();
    const plan = this.#plan(source, 'history', { sourceTicker, ...range });
    const key = plan.cacheKey ?? plan.requestKey;
    let body = cache?.get(key);
    if (!body) {
      body = this.#download(plan, 'history');
      cache?.set(key, body);
    }
    const text = await body;
    return {
      source,
      sourceTicker,
      text,
      ...range,
      today: this.#today(now),
      now,
      localOffsetMinutes: localOffsetMinutes(now),
    };
  }

  /** What the source answers for one ticker, for the price-source editor; failures are answered, not raised. */
  async testSource(source: PriceSourceRecord, sourceTicker: string): Promise<SourceTestResult> {
    const today = this.#today(this.#now());
    const args = { source, sourceTicker, today };
    try {
      const text = await this.fetchBody(source, { sourceTicker }, 'test');
      return core('ownSource.testResult', { ...args, text });
    } catch (error) {
      if (error instanceof OwnSourceError) return error.detail;
      const failure = error instanceof HttpStatusError ? { status: error.status } : { message: errorMessage(error) };
      return core('ownSource.testResult', { ...args, failure });
    }
  }

  /** The assets a source would price if it were the only one. */
  claimedAssets(source: PriceSourceRecord): TickerEntry[] {
    return getRelataDb().call('ownSource.claimedAssets', { source });
  }
}

let client: OwnSourceClient | null = null;

/** The page's one own-source client, made on first use. */
export function getOwnSourceClient(): OwnSourceClient {
  client ??= new OwnSourceClient();
  return client;
}
