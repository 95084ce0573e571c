import { getRelataDb, localOffsetMinutes, relataMutate } from '../db';
import { assets } from '../db/schema';
import type { DecimalText } from '../money/money';
import { getMarketDataService, type LatestPrice, type PriceHint, type SearchHit } from '../market/marketData';
import { getOwnSourceClient } from '../ownSource/ownSource';
import { loadPriceSources, upsertPriceHistory, type CoreRoute } from '../prices/priceRouting';
import { currentFxRate, fxMidAt, historicalClose, type CloseQuote, type CloseRoute, type PriceRow } from '../prices/quotes';

/*
 * The price, currency and NBP rate a new purchase is written with. The core decides the order of
 * the fall-backs; this module makes the look-ups it asks for (stored or downloaded closes, the latest
 * price, NBP rates) and hands each answer back until the core answers a value or an error.
 */

/** A price or rate that could not be had; `focusPrice` asks the user to type the price. */
export class PurchasePriceError extends Error {
  readonly focusPrice: boolean;

  constructor(message: string, focusPrice: boolean) {
    super(message);
    this.name = 'PurchasePriceError';
    this.focusPrice = focusPrice;
  }
}

export interface ResolvedPurchasePrice {
  price: DecimalText;
  currency: string;
  /** PLN for one unit of the currency. */
  fxRate: DecimalText;
  /** The day of the close used, when the price is a close. */
  closeDate: string | null;
  /** The price is today's latest price (it is then cached after the purchase lands). */
  live: boolean;
}

type Failed = { failed: true };
type HitFacts = Pick<SearchHit, 'type' | 'currency' | 'source'>;

export interface ResolvePriceArgs {
  ticker: string;
  date: string;
  typedPrice?: string | null;
  knownCurrency?: string | null;
  hit?: HitFacts | null;
  close?: CloseQuote | null | Failed;
  latest?: Pick<LatestPrice, 'price' | 'currency' | 'stale'> | Failed;
  fx?: DecimalText | Failed;
  now: number;
  localOffsetMinutes: number;
}

export type PriceStep =
  | { needs: 'close'; route: CoreRoute & { ranged: boolean } }
  | { needs: 'latest'; hint: { type: PriceHint['type'] } | null }
  | { needs: 'fx'; currency: string; current: boolean }
  | { value: ResolvedPurchasePrice }
  | { error: string; focusPrice: boolean };

/** The network look-ups the core may ask for; tests replace them. */
export interface PriceLookups {
  historicalClose(ticker: string, date: string, route: CoreRoute & { ranged: boolean }): Promise<CloseQuote | null>;
  getLatestPrice(ticker: string, hint?: PriceHint): Promise<LatestPrice>;
  fxMidAt(currency: string, date: string): Promise<DecimalText>;
  currentFxRate(currency: string): Promise<DecimalText>;
}

/** The close route of an instrument that may not be stored yet: an own source with a date range downloads. */
function closeRouteFor(ticker: string, route: CoreRoute & { ranged: boolean }): CloseRoute | undefined {
  if (getRelataDb().first(assets, { ticker })) return undefined; // its own route, as for any stored asset
  const source = route.kind === 'own' ? loadPriceSources().find((s) => s.id === route.sourceId) : undefined;
  if (!source || !route.ranged) return { kind: route.kind, ranged: false };
  const loadHistory = async (from: string, to: string): Promise<PriceRow[]> => {
    const fetched = await getOwnSourceClient().fetchHistory(source, route.sourceTicker ?? ticker, { from, to });
    const rows = fetched.map((row) => ({ date: row.date, close: Number(row.price.amount), currency: row.price.currency }));
    if (rows.length > 0) await relataMutate((db) => upsertPriceHistory(db, rows.map((r) => ({ ticker, ...r })), 'sync'));
    return rows;
  };
  return { kind: 'own', ranged: true, loadHistory };
}

export const defaultPriceLookups: PriceLookups = {
  historicalClose: (ticker, date, route) => historicalClose(ticker, date, closeRouteFor(ticker, route)),
  getLatestPrice: (ticker, hint) => getMarketDataService().getLatestPrice(ticker, hint),
  fxMidAt: (currency, date) => fxMidAt(currency, date),
  currentFxRate: (currency) => currentFxRate(currency),
};

const FAILED: Failed = { failed: true };

/**
 * The price, currency and rate of a purchase of `ticker` on `purchaseDate`. Before the history
 * cut-off day: the typed price, else 100 PLN for a treasury bond, else the close of that day (stored,
 * or downloaded from an own source), with that day's NBP rate. On the cut-off day or today: the typed
 * price, else the latest price, with the current rate. Fails with `PurchasePriceError`.
 */
export async function resolvePurchasePrice(
  ticker: string,
  purchaseDate: string,
  typedPrice: string | null,
  knownCurrency: string | null,
  hit: HitFacts | null,
  options: { now?: number; lookups?: PriceLookups } = {},
): Promise<ResolvedPurchasePrice> {
  const now = options.now ?? Date.now();
  const lookups = options.lookups ?? defaultPriceLookups;
  const args: ResolvePriceArgs = {
    ticker,
    date: purchaseDate,
    typedPrice,
    knownCurrency,
    hit: hit ? { type: hit.type, currency: hit.currency, source: hit.source } : null,
    now,
    localOffsetMinutes: localOffsetMinutes(now),
  };
  // Each look-up is asked at most once, so the loop ends after four steps.
  for (let step = 0; step < 5; step++) {
    const answer = getRelataDb().call('quickadd.resolvePrice', args);
    if ('value' in answer) return answer.value;
    if ('error' in answer) throw new PurchasePriceError(answer.error, answer.focusPrice);
    if (answer.needs === 'close') {
      try {
        args.close = await lookups.historicalClose(ticker, purchaseDate, answer.route);
      } catch (error) {
        console.error('Quick Add close lookup failed:', error);
        args.close = FAILED;
      }
    } else if (answer.needs === 'latest') {
      try {
        const latest = await lookups.getLatestPrice(ticker, answer.hint ?? undefined);
        args.latest = { price: latest.price, currency: latest.currency, stale: latest.stale };
      } catch (error) {
        console.error('Quick Add price lookup failed:', error);
        args.latest = FAILED;
      }
    } else {
      try {
        args.fx = answer.current
          ? await lookups.currentFxRate(answer.currency)
          : await lookups.fxMidAt(answer.currency, purchaseDate);
      } catch (error) {
        console.error('Quick Add FX lookup failed:', error);
        args.fx = FAILED;
      }
    }
  }
  throw new Error('Quick Add: price resolution did not end');
}
