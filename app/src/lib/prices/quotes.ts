import { getLoadedCore } from '../../core/client';
import { localOffsetMinutes } from '../dates/dates';
import { getRelataDb, relataMutate } from '../db/service';
import { assets } from '../db/schema';
import type { DecimalText } from '../money/money';
import { getNbpRateClient, type NbpRateClient } from '../nbp/nbp';
import { getOwnSourceClient, type OwnSourceClient } from '../ownSource/ownSource';
import { isRangedSource, priceRouteOf, upsertPriceHistory } from './priceRouting';

/*
 * Quotes of completed days. Stored history answers first; the network is asked only when the
 * stored history cannot prove it is complete, and what is downloaded is stored.
 */

export interface CloseQuote {
  close: DecimalText;
  currency: string;
  date: string;
}

export interface FxQuote {
  /** PLN for one unit of the currency. */
  rate: DecimalText;
  /** The NBP effective date used. */
  date: string;
}

export interface PriceRow {
  date: string;
  close: number;
  currency: string;
}

/**
 * How an instrument is priced. An own source whose template takes a date range (`ranged`) can
 * deliver missing history: `loadHistory` fetches and stores the span and answers the rows.
 */
export interface CloseRoute {
  kind: string;
  ranged?: boolean;
  loadHistory?: (from: string, to: string) => Promise<PriceRow[]>;
}

const moment = (now: number) => ({ now, localOffsetMinutes: localOffsetMinutes(now) });

/** Fails with "Historical quote requested for <date>, which is not a completed day" on or after the cut-off day. */
export function assertCompletedDay(date: string, now: number = Date.now()): void {
  getLoadedCore().call('nbp.assertCompletedDay', { date, ...moment(now) });
}

/**
 * The close route of a ticker: its asset's price route; an own ranged source loads the missing span
 * through the own-source client and stores it as `sync` history under the portfolio ticker.
 */
export function closeRouteOf(ticker: string, client: OwnSourceClient = getOwnSourceClient()): CloseRoute {
  const asset = getRelataDb().first(assets, { ticker });
  if (!asset) return { kind: 'none' };
  const route = priceRouteOf(asset);
  if (route.kind !== 'own') return { kind: route.kind };
  const { source, sourceTicker } = route;
  const ranged = isRangedSource(source);
  const loadHistory = async (from: string, to: string): Promise<PriceRow[]> => {
    const fetched = await client.fetchHistory(source, sourceTicker, { from, to });
    const rows = fetched.map((row) => ({ date: row.date, close: Number(row.price.amount), currency: row.price.currency }));
    if (rows.length > 0) {
      const stored = rows.map((row) => ({ ticker, ...row }));
      await relataMutate((db) => upsertPriceHistory(db, stored, 'sync'));
    }
    return rows;
  };
  return ranged ? { kind: 'own', ranged, loadHistory } : { kind: 'own', ranged };
}

/**
 * The close of an instrument on a completed day (the newest stored close on or before it), or
 * null. The route defaults to the ticker's own (`closeRouteOf`); a ticker that is no asset is
 * priced by no source and only the last 10 days count.
 */
export async function historicalClose(
  ticker: string,
  date: string,
  route?: CloseRoute,
  now: number = Date.now(),
): Promise<CloseQuote | null> {
  route ??= closeRouteOf(ticker);
  const args = { ticker, date, route: { kind: route.kind, ranged: route.ranged === true }, ...moment(now) };
  const step = getRelataDb().call('prices.historicalClose', args);
  if ('value' in step) return step.value;
  if (!route.loadHistory) return null;
  const fetched = await route.loadHistory(step.needsHistory.from, step.needsHistory.to);
  if (fetched.length === 0) return null;
  const answer = getRelataDb().call('prices.historicalClose', { ...args, fetched });
  return 'value' in answer ? answer.value : null;
}

export const hasPriceHistory = (ticker: string): boolean =>
  getRelataDb().call('prices.hasPriceHistory', { ticker });

/** The NBP rate of a currency on a completed day (or the newest day before it within 10 days). */
export const fxQuoteAt = (currency: string, date: string, client: NbpRateClient = getNbpRateClient()): Promise<FxQuote> =>
  client.run('nbp.fxQuoteAt', { currency, date });

export const fxMidAt = (currency: string, date: string, client: NbpRateClient = getNbpRateClient()): Promise<DecimalText> =>
  client.run('nbp.fxMidAt', { currency, date });

/** The quote of the day before `date`. */
export const fxMidBefore = (currency: string, date: string, client: NbpRateClient = getNbpRateClient()): Promise<FxQuote> =>
  client.run('nbp.fxMidBefore', { currency, date });

/** Today's rate, falling back to a rate stored in the last 7 days; else "Brak kursu NBP <currency>". */
export const currentFxRate = (currency: string, client: NbpRateClient = getNbpRateClient()): Promise<DecimalText> =>
  client.run('nbp.currentFxRate', { currency });

/** True when the coverage row of a series key (`PX:<ticker>`, `FX:<CCY>`) spans from..to. */
export const historyCovers = (seriesKey: string, from: string, to: string): boolean =>
  getRelataDb().call('nbp.historyCovers', { seriesKey, from, to });

/** True when every day after `from` up to `to` is a Saturday or Sunday. */
export const onlyWeekendBetween = (from: string, to: string): boolean =>
  getLoadedCore().call('nbp.onlyWeekendBetween', { from, to });
