import { getLoadedCore } from '../../core/client';
import { isReadOp, type CoreArgs, type CoreArgsParam, type CoreResult } from '../../core/ops';
import type { NbpFlowArgs } from './ops';
import { CORE_VOCABULARY } from '../../core/vocabulary';
import { MAKER_ORIGIN, NBP_API_ORIGIN } from '../../config';
import { localOffsetChanges, localOffsetMinutes, MS_PER_DAY } from '../dates/dates';
import { callWithoutDatabase, getRelataDb, isDatabaseInitialized, relataMutate, relataMutateIf } from '../db/service';
import { isNetworkOffline, loggedFetch, type NetworkPurpose } from '../network/networkLog';
import { readTextUpTo } from '../market/download';

/** The NBP client's limits, as the core applies them. */
export const API_TIMEOUT: number = CORE_VOCABULARY.nbp.apiTimeoutMs;
export const MAX_LOOK_BACK_DAYS: number = CORE_VOCABULARY.nbp.maxLookBackDays;
export const CACHE_DURATION: number = CORE_VOCABULARY.nbp.cacheDurationMs;
export const MAX_RANGE_DAYS: number = CORE_VOCABULARY.nbp.maxRangeDays;
export const QUOTE_LOOKBACK_DAYS: number = CORE_VOCABULARY.nbp.quoteLookbackDays;
/**
 * The longest NBP answer read. A 93-day range is about 5 KB; a longer body is no rate table, and as
 * each step of a flow hands every earlier answer back to the core, a few large ones would cost the
 * page gigabytes and seconds. Such an answer is handed on without its body: unreadable.
 */
export const NBP_MAX_ANSWER_BYTES = 1024 * 1024;

export interface NbpClientOptions {
  nbpApiOrigin?: string;
  makerOrigin?: string;
  /** The page's own origin: on localhost the proxy is reached by a same-origin path. */
  pageOrigin?: string;
  /** How long a request may take before it is aborted; the core's 10 s unless a test shortens it. */
  timeoutMs?: number;
  now?: () => number;
}

export interface DatedRate {
  date: string;
  mid: number;
}

export interface CachedRate {
  ticker: string;
  rate: number;
  timestamp: number;
  age: number;
}

export interface CacheStatus {
  totalCached: number;
  fxRates: CachedRate[];
}

export type ConnectionTest =
  | { success: true; rate: number; responseTime: number }
  | { success: false; responseTime: number; error: string };

interface FlowRequest {
  url: string;
  purpose: NetworkPurpose;
  method: string;
  headers: Record<string, string>;
  timeoutMs: number;
}

export type FlowStep<T> = { request: FlowRequest } | { value: T; changed?: boolean };

export type FetchAnswer = { status: number; statusText: string; body: string } | { error: string; aborted: boolean };

/** The operations that run as a flow of steps. */
export type NbpFlowOp =
  | 'nbp.fetchMidRate'
  | 'nbp.fetchMidRateRange'
  | 'nbp.fxQuoteAt'
  | 'nbp.fxMidAt'
  | 'nbp.fxMidBefore'
  | 'nbp.currentFxRate';

type FlowValue<K extends NbpFlowOp> = CoreResult<K> extends FlowStep<infer T> ? T : never;

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : 'Unknown error');

/** Flows the core runs with no database open too: without the rate cache, its failure logged. */
const RUN_WITHOUT_DATABASE = ['nbp.fetchMidRate', 'nbp.fetchMidRateRange'] as const;
const isRunWithoutDatabase = (operation: NbpFlowOp): operation is (typeof RUN_WITHOUT_DATABASE)[number] =>
  (RUN_WITHOUT_DATABASE as readonly string[]).includes(operation);

// A stored rate counts for 7 local days; the offsets of two days more cover any zone's shift.
const OFFSET_SPAN_MS = 9 * MS_PER_DAY;

/**
 * Exchange rates of NBP's table A, today's (kept four hours in `market_cache`) or over a range,
 * straight from NBP or through the maker's proxy as `fx_source` says. The core decides what to ask
 * and what each answer means; this client only fetches, with a time limit, and hands the answer
 * back. One instance per page: `getNbpRateClient`.
 */
export class NbpRateClient {
  readonly #nbpApiOrigin: string;
  readonly #makerOrigin: string;
  readonly #pageOrigin: string;
  readonly #timeoutMs: number | undefined;
  readonly #now: () => number;

  constructor(options: NbpClientOptions = {}) {
    this.#nbpApiOrigin = options.nbpApiOrigin ?? NBP_API_ORIGIN;
    this.#makerOrigin = options.makerOrigin ?? MAKER_ORIGIN;
    this.#pageOrigin = options.pageOrigin ?? globalThis.location?.origin ?? '';
    this.#timeoutMs = options.timeoutMs;
    this.#now = options.now ?? Date.now;
  }

  /**
   * Runs one flow of the core to its end: each step either names the next request, which is
   * fetched and its answer handed back with the same `now`, or gives the outcome. Flows that may
   * write (the rate cache, `fx_history`), as the core's list says, run each step inside the write
   * entry point, announced only when the step wrote. Before the database opens, today's rate and a range
   * are still fetched (the diagnostics page's connection test); the cache read and write then fail, logged.
   */
  async run<K extends NbpFlowOp>(operation: K, args: Omit<CoreArgs<K>, keyof NbpFlowArgs>): Promise<FlowValue<K>> {
    const now = this.#now();
    const answers: FetchAnswer[] = [];
    const base = {
      ...args,
      now,
      localOffsetMinutes: localOffsetMinutes(now),
      localOffsets: localOffsetChanges(now - OFFSET_SPAN_MS, now),
      nbpApiOrigin: this.#nbpApiOrigin,
      makerOrigin: this.#makerOrigin,
      pageOrigin: this.#pageOrigin,
    };
    for (;;) {
      // The flow's own arguments plus those of every step: the operation's arguments as a whole.
      const stepArgs = [{ ...base, offline: isNetworkOffline(), answers }] as unknown as CoreArgsParam<K>;
      const step = (
        !isDatabaseInitialized() && isRunWithoutDatabase(operation)
          ? await callWithoutDatabase(operation, ...(stepArgs as CoreArgsParam<typeof operation>))
          : isReadOp(operation)
            ? getRelataDb().call(operation, ...(stepArgs as CoreArgsParam<typeof operation>))
            : await relataMutateIf(
                (db) => db.call(operation, ...stepArgs) as FlowStep<unknown>,
                (result) => 'value' in result && result.changed === true,
              )
      ) as FlowStep<FlowValue<K>>;
      if (!('request' in step)) return step.value;
      answers.push(await this.#fetch(step.request));
    }
  }

  async #fetch(request: FlowRequest): Promise<FetchAnswer> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), this.#timeoutMs ?? request.timeoutMs);
    try {
      // The currencies and dates asked for follow the user's transactions: kept out of the disk cache.
      const init: RequestInit = { method: request.method, headers: request.headers, signal: controller.signal, cache: 'no-store' };
      const response = await loggedFetch(request.url, init, request.purpose);
      // Reading the body stays under the same time limit.
      const body = (await readTextUpTo(response, NBP_MAX_ANSWER_BYTES)) ?? '';
      return { status: response.status, statusText: response.statusText, body };
    } catch (error) {
      return { error: messageOf(error), aborted: controller.signal.aborted };
    } finally {
      clearTimeout(timer);
    }
  }

  /** Today's mid rate of a currency: from the cache, else NBP looking back up to 7 days. */
  fetchMidRate(code: string): Promise<number> {
    return this.run('nbp.fetchMidRate', { code });
  }

  /** The rates NBP published from `from` to `to` (inclusive), only for days before the cut-off day. */
  fetchMidRateRange(code: string, from: string, to: string): Promise<DatedRate[]> {
    return this.run('nbp.fetchMidRateRange', { code, from, to });
  }

  /** The URL itself for the direct route, the maker's proxy address of it for the proxy route. */
  requestUrl(url: string): string {
    return getLoadedCore().call('nbp.requestUrl', { url, makerOrigin: this.#makerOrigin, pageOrigin: this.#pageOrigin });
  }

  getCachedRate(ticker: string): number | null {
    try {
      return getRelataDb().call('nbp.getCachedRate', { ticker, now: this.#now() });
    } catch (error) {
      console.error('[NBP] Error checking cache:', error);
      return null;
    }
  }

  async cacheRate(ticker: string, rate: number): Promise<void> {
    try {
      const args = { ticker, rate, now: this.#now() };
      await relataMutateIf((db) => db.call('nbp.cacheRate', args), (written) => written);
    } catch (error) {
      console.error('[NBP] Error caching rate:', error);
    }
  }

  async clearCache(): Promise<void> {
    try {
      await relataMutate((db) => db.call('nbp.clearCache'));
    } catch (error) {
      console.error('[NBP] Error clearing cache:', error);
    }
  }

  getCacheStatus(): CacheStatus {
    try {
      return getRelataDb().call('nbp.cacheStatus', { now: this.#now() });
    } catch (error) {
      console.error('[NBP] Error getting cache status:', error);
      return { totalCached: 0, fxRates: [] };
    }
  }

  /** For the diagnostics page: today's rate of a currency with the time it took, or the failure. */
  async testConnection(code = 'USD'): Promise<ConnectionTest> {
    const start = performance.now();
    try {
      const rate = await this.fetchMidRate(code);
      return { success: true, rate, responseTime: performance.now() - start };
    } catch (error) {
      return { success: false, responseTime: performance.now() - start, error: messageOf(error) };
    }
  }
}

let client: NbpRateClient | null = null;

/** The page's one NBP client, made on first use. */
export function getNbpRateClient(): NbpRateClient {
  client ??= new NbpRateClient();
  return client;
}
