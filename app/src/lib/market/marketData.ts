import { CoreError } from '../../core/client';
import type { AssetRecord, AssetType, PriceSourceRecord } from '../db/schema';
import { getRelataDb, localOffsetMinutes, relataMutate, relataMutateIf } from '../db';
import { getNbpRateClient, type NbpRateClient } from '../nbp/nbp';
import { isNetworkOffline } from '../network/networkLog';
import { getOwnSourceClient, type OwnSourceClient } from '../ownSource/ownSource';
import {
  isSingleRequestSource,
  loadPriceSources,
  MAX_TICKERS_PER_CALL,
  resolveRoute,
  type PriceRoute,
} from '../prices/priceRouting';
import { errorMessage, typedSourceError } from './sourceErrors';

/*
 * What the rest of the program asks for instruments and their latest prices. The core decides where
 * a price comes from and when an own source may be asked again; this service performs the fetch it
 * asks for, keeps the page's memory of recent misses, and refreshes exchange rates in the background.
 */

export interface SearchHit {
  ticker: string;
  name: string;
  type: AssetType;
  currency: string;
  exchange: string;
  source: 'local' | 'catalog' | 'external';
  dimensions?: Record<string, string>;
}

export interface LatestPrice {
  price: number;
  currency: string;
  timestamp: number;
  asOfDate: string | null;
  source: string;
  stale: boolean;
}

export interface PriceHint {
  type: AssetType;
  isManual?: boolean;
}

export interface LatestPriceOptions {
  /** Sources a forced refresh asks despite their refresh interval. */
  forceSources?: Iterable<string>;
}

export interface PriceStep {
  kind: 'price';
  price: LatestPrice;
  fxRefresh?: string;
  recordMiss?: boolean;
}

export type PricePlan = PriceStep | { kind: 'fetch'; sourceId: string; sourceTicker: string; missKey: string } | { kind: 'virtualBond' };

export interface PriceRequest {
  ticker: string;
  hint?: PriceHint;
}

/** A ticker's latest price, or the message of why there is none. */
export type PriceOutcome = { price: LatestPrice } | { error: string };

export interface MarketDataOptions {
  ownSource?: OwnSourceClient;
  nbp?: NbpRateClient;
  now?: () => number;
}

/** A price that cannot be answered reaches the caller as a plain error with the core's message. */
async function priceCall<T>(call: () => T | Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (error) {
    throw typedSourceError(error);
  }
}

export class MarketDataService {
  /** "own:" + source id + "|" + ticker → when that source last answered without the ticker. */
  readonly ownMisses = new Map<string, number>();
  readonly #ownSource: () => OwnSourceClient;
  readonly #nbp: () => NbpRateClient;
  readonly #now: () => number;
  /** Exchange-rate refreshes running, by major currency: many prices in one currency start one. */
  readonly #fxRunning = new Map<string, Promise<void>>();

  constructor(options: MarketDataOptions = {}) {
    this.#ownSource = () => options.ownSource ?? getOwnSourceClient();
    this.#nbp = () => options.nbp ?? getNbpRateClient();
    this.#now = options.now ?? Date.now;
  }

  search(text: string): SearchHit[] {
    return getRelataDb().call('market.search', { text });
  }

  searchLocal(text: string): SearchHit[] {
    return getRelataDb().call('market.searchLocal', { text });
  }

  searchCatalog(text: string): SearchHit[] {
    return getRelataDb().call('market.searchCatalog', { text });
  }

  generateVirtualBond(text: string): SearchHit | null {
    return getRelataDb().call('market.virtualBondHit', { text });
  }

  /** Adds a found instrument to the assets; "Asset <ticker> already exists in database" when it is there. */
  saveExternalAsset(hit: SearchHit): Promise<AssetRecord> {
    const args = { hit, now: this.#now() };
    return relataMutate((db) => db.call('market.saveExternalAsset', args));
  }

  routeFor(ticker: string, hint?: PriceHint): PriceRoute {
    const route = getRelataDb().call('market.routeFor', { ticker, hint });
    return resolveRoute(route, loadPriceSources());
  }

  /**
   * The latest price of a ticker by its route, falling back to the last known price when its own
   * source may not be asked now or fails. Exchange rates of foreign prices refresh in the background.
   */
  async getLatestPrice(ticker: string, hint?: PriceHint, options: LatestPriceOptions = {}): Promise<LatestPrice> {
    const now = this.#now();
    const plan = await priceCall(() =>
      getRelataDb().call('market.latestPrice', {
        ticker,
        ...(hint ? { hint } : {}),
        forceSources: [...(options.forceSources ?? [])],
        misses: Object.fromEntries(this.ownMisses),
        demo: isNetworkOffline(),
        now,
      }),
    );
    if (plan.kind === 'virtualBond') return this.virtualBondPrice(ticker, now);
    if (plan.kind === 'price') return this.#answer(plan);
    return this.#askOwnSource(ticker, hint, plan);
  }

  /**
   * The latest prices of many tickers at once, each as `getLatestPrice` would give it: the core plans
   * every ticker in one pass, each own source is asked once for all its tickers that need asking, and
   * treasury bonds are priced alongside. A failing ticker never stops the others.
   */
  async getLatestPrices(requests: readonly PriceRequest[], options: LatestPriceOptions = {}): Promise<Map<string, PriceOutcome>> {
    const now = this.#now();
    const args = { forceSources: [...(options.forceSources ?? [])], misses: Object.fromEntries(this.ownMisses), demo: isNetworkOffline(), now };
    const outcomes = new Map<string, PriceOutcome>();
    const seen = new Set<string>();
    const asked: Promise<void>[] = [];
    const bySource = new Map<string, { ticker: string; hint: PriceHint | undefined; sourceTicker: string; missKey: string }[]>();
    const settle = async (ticker: string, ask: () => LatestPrice | Promise<LatestPrice>) => {
      try {
        outcomes.set(ticker, { price: await ask() });
      } catch (error) {
        outcomes.set(ticker, { error: errorMessage(typedSourceError(error)) });
      }
    };
    for (const { ticker, hint } of requests) {
      if (seen.has(ticker)) continue;
      seen.add(ticker);
      let plan: PricePlan;
      try {
        plan = getRelataDb().call('market.latestPrice', { ticker, ...(hint ? { hint } : {}), ...args });
      } catch (error) {
        outcomes.set(ticker, { error: errorMessage(typedSourceError(error)) });
        continue;
      }
      if (plan.kind === 'price') outcomes.set(ticker, { price: this.#answer(plan) });
      else if (plan.kind === 'virtualBond') asked.push(settle(ticker, () => this.virtualBondPrice(ticker, now)));
      else {
        const group = bySource.get(plan.sourceId) ?? [];
        group.push({ ticker, hint, sourceTicker: plan.sourceTicker, missKey: plan.missKey });
        bySource.set(plan.sourceId, group);
      }
    }
    for (const [sourceId, group] of bySource) {
      asked.push(
        this.#fetchOwn(sourceId, group).then(async (fetched) => {
          for (const entry of group)
            await settle(entry.ticker, () => this.#afterFetch(entry.ticker, entry.hint, entry.missKey, fetched(entry.ticker)));
        }),
      );
    }
    await Promise.all(asked);
    return outcomes;
  }

  /**
   * The own source's answer for the given tickers; a failure is the outcome of every ticker it was
   * asked about. A per-ticker source prices at most `MAX_TICKERS_PER_CALL` tickers per call, so more
   * are asked in calls of that size: a ticker left out of a call would read as one the source lacks.
   */
  async #fetchOwn(
    sourceId: string,
    entries: readonly { ticker: string; sourceTicker: string }[],
  ): Promise<(ticker: string) => { result: unknown } | { error: string }> {
    const source = loadPriceSources().find((s: PriceSourceRecord) => s.id === sourceId);
    if (!source) {
      const failure = { error: `No price source ${sourceId}` };
      return () => failure;
    }
    const size = isSingleRequestSource(source) ? entries.length : MAX_TICKERS_PER_CALL;
    const outcomes = new Map<string, { result: unknown } | { error: string }>();
    const calls = [];
    for (let first = 0; first < entries.length; first += size) {
      const part = entries.slice(first, first + size).map((e) => ({ ticker: e.ticker, sourceTicker: e.sourceTicker }));
      calls.push(
        this.#ownSource()
          .fetchCurrent(source, part)
          .then(
            (results) => part.forEach(({ ticker }) => outcomes.set(ticker, { result: results[ticker] ?? null })),
            (error: unknown) => part.forEach(({ ticker }) => outcomes.set(ticker, { error: errorMessage(error) })),
          ),
      );
    }
    await Promise.all(calls);
    return (ticker) => outcomes.get(ticker) ?? { result: null };
  }

  async #askOwnSource(
    ticker: string,
    hint: PriceHint | undefined,
    plan: { sourceId: string; sourceTicker: string; missKey: string },
  ): Promise<LatestPrice> {
    const fetched = await this.#fetchOwn(plan.sourceId, [{ ticker, sourceTicker: plan.sourceTicker }]);
    return this.#afterFetch(ticker, hint, plan.missKey, fetched(ticker));
  }

  #afterFetch(
    ticker: string,
    hint: PriceHint | undefined,
    missKey: string,
    outcome: { result: unknown } | { error: string },
  ): LatestPrice {
    const now = this.#now();
    try {
      const step = getRelataDb().call('market.latestPriceAfterFetch', {
        ticker,
        ...(hint ? { hint } : {}),
        now,
        ...outcome,
      });
      if (step.recordMiss) this.ownMisses.set(missKey, now);
      return this.#answer(step);
    } catch (error) {
      if (error instanceof CoreError && error.fields.recordMiss === true) this.ownMisses.set(missKey, now);
      throw typedSourceError(error);
    }
  }

  #answer(step: PriceStep): LatestPrice {
    if (step.fxRefresh && !isNetworkOffline()) void this.#refreshFx(step.fxRefresh);
    return step.price;
  }

  /** The fixed price of a treasury bond: reused for five minutes, else a new row of 100 PLN. */
  async virtualBondPrice(ticker: string, now: number = this.#now()): Promise<LatestPrice> {
    const args = { ticker, now, localOffsetMinutes: localOffsetMinutes(now) };
    const step = await relataMutateIf(
      (db) => db.call('market.virtualBondPrice', args),
      (written) => written.price.timestamp === now,
    );
    return this.#answer(step);
  }

  /** Refreshes the NBP rate of a currency (through its major currency) when missing or a day old. Never fails. */
  async ensureFXRateCached(currency: string): Promise<void> {
    let major: string | null;
    try {
      major = getRelataDb().call('market.fxRefreshNeeded', { currency, now: this.#now() });
    } catch (error) {
      console.warn(`[MARKET] Could not fetch FX rate for ${currency}/PLN:`, error);
      return;
    }
    if (major) await this.#refreshFx(major);
  }

  #refreshFx(major: string): Promise<void> {
    const running = this.#fxRunning.get(major);
    if (running) return running;
    const refresh = this.#nbp()
      .fetchMidRate(major)
      .then(
        () => {},
        (error: unknown) => console.warn(`[MARKET] Could not fetch FX rate for ${major}/PLN:`, error),
      )
      .finally(() => this.#fxRunning.delete(major));
    this.#fxRunning.set(major, refresh);
    return refresh;
  }
}

let service: MarketDataService | null = null;

/** The page's one market data service, made on first use. */
export function getMarketDataService(): MarketDataService {
  service ??= new MarketDataService();
  return service;
}
