import { getLoadedCore } from '../../core/client';
import { CORE_VOCABULARY } from '../../core/vocabulary';
import type { AssetRecord, PriceSourceRecord, PriceStatusKind } from '../db/schema';
import { getRelataDb, type RelataWriter } from '../db';

/*
 * Where each asset's price comes from, the one writer of price history, and the back-off and status
 * bookkeeping of price sources. The rules live in the core; these are its typed entry points.
 */

const vocabulary = CORE_VOCABULARY.prices;

/** Priority of a `price_history` row's source: a stored close is replaced only by an equal or higher one. */
export const PRICE_SOURCE_PRIORITY: Readonly<Record<string, number>> = vocabulary.priceSourcePriority;
export const PRICE_HISTORY_BATCH: number = vocabulary.priceHistoryBatch;
export const OWN_SOURCE_TIMEOUT_MS: number = vocabulary.ownSourceTimeoutMs;
export const MAX_TICKERS_PER_CALL: number = vocabulary.maxTickersPerCall;
export const SHEET_SOURCE_BACKOFF_MS: number = vocabulary.sheetSourceBackoffMs;
export const TICKER_SOURCE_BACKOFF_MS: number = vocabulary.tickerSourceBackoffMs;
export const SOURCE_STALE_MS: number = vocabulary.sourceStaleMs;
/** Display names of the treasury-bond series, by their three letters. */
export const TREASURY_BOND_NAMES: Readonly<Record<string, string>> = vocabulary.treasuryBondNames;
/** A Polish treasury savings bond: a series' three letters and four digits, in any letter case. */
export const TREASURY_BOND_PATTERN = new RegExp(`^(?:${Object.keys(TREASURY_BOND_NAMES).join('|')})\\d{4}$`, 'i');

export const isTreasuryBondTicker = (ticker: string): boolean => TREASURY_BOND_PATTERN.test(ticker);

/** The treasury-bond series whose rates the bond data table holds: EDO, COI, TOS, ROS and ROD. */
export const BUILT_IN_BOND_PATTERN = new RegExp(`^(?:${CORE_VOCABULARY.bonds.builtInBondTypes.join('|')})\\d{4}$`, 'i');

/** Whether the bond data can value this ticker (other bond types are priced at 100 PLN only). */
export const hasBuiltInBondData = (ticker: string): boolean => BUILT_IN_BOND_PATTERN.test(ticker);

export type PriceRoute =
  | { kind: 'manual' }
  | { kind: 'bond' }
  | { kind: 'none' }
  | { kind: 'own'; source: PriceSourceRecord; sourceTicker: string };

export interface CoreRoute {
  kind: PriceRoute['kind'];
  sourceId?: string;
  sourceTicker?: string;
}

export type RoutableAsset = Pick<AssetRecord, 'ticker' | 'type' | 'metadata'>;

/** Every price source by ascending position; empty when they cannot be read. */
export function loadPriceSources(): PriceSourceRecord[] {
  try {
    return getRelataDb().call('prices.loadSources');
  } catch (error) {
    console.warn('[OWN-SOURCE] Could not load price sources:', error);
    return [];
  }
}

/** A route as the core gives it, with the source record itself in place of its id. */
export function resolveRoute(route: CoreRoute, sources: readonly PriceSourceRecord[]): PriceRoute {
  if (route.kind !== 'own') return { kind: route.kind };
  const source = sources.find((s) => s.id === route.sourceId);
  return source ? { kind: 'own', source, sourceTicker: route.sourceTicker ?? '' } : { kind: 'none' };
}

/** How an asset is priced: manual, a treasury bond, the first own source claiming its type, or none. */
export function priceRouteOf(asset: RoutableAsset, sources: readonly PriceSourceRecord[] = loadPriceSources()): PriceRoute {
  const route = getRelataDb().call('prices.routeOf', { asset, sources });
  return resolveRoute(route, sources);
}

export const isOwnSourceRouted = (asset: RoutableAsset, sources?: readonly PriceSourceRecord[]): boolean =>
  priceRouteOf(asset, sources).kind === 'own';

/** The brace names of a text, in order, one per occurrence. */
export const templatePlaceholders = (text: string): string[] =>
  getLoadedCore().call('ownSource.placeholders', { text });

/** A source whose one answer holds every instrument (its address names no ticker). */
export const isSingleRequestSource = (source: Pick<PriceSourceRecord, 'urlTemplate'>): boolean =>
  !templatePlaceholders(source.urlTemplate).includes('TICKER');

/** A source whose address takes a date range, so it can deliver history. */
export const isRangedSource = (source: Pick<PriceSourceRecord, 'urlTemplate'>): boolean =>
  templatePlaceholders(source.urlTemplate).includes('FROM');

export const priceSourceLabel = (source: Pick<PriceSourceRecord, 'id'>): string => `own:${source.id}`;

export interface PriceHistoryInput {
  ticker: string;
  date: string;
  close: number;
  currency: string;
  low?: number | null;
  high?: number | null;
}

/** Stores closes inside the caller's write; a stored close of a higher-priority source stays. */
export const upsertPriceHistory = (db: RelataWriter, rows: readonly PriceHistoryInput[], source: string): number =>
  db.call('prices.upsertHistory', { rows, source });

export interface TickerStatus {
  status: PriceStatusKind;
  detail: string | null;
}

export const savePriceStatuses = (
  db: RelataWriter,
  sourceId: string,
  statuses: Readonly<Record<string, TickerStatus>>,
  checkedAt: number,
): void => {
  db.call('prices.saveStatuses', { sourceId, statuses, checkedAt });
};

/** The text with the source's API key, raw and URI-encoded, replaced by `***`. */
export const maskApiKey = (text: string, source: PriceSourceRecord): string =>
  getLoadedCore().call('ownSource.maskApiKey', { text, source });

export interface Backoff {
  backoffMs: number;
  cooldownRemaining: number;
  retryAt: number | null;
}

const backoff = (source: PriceSourceRecord, now: number): Backoff =>
  getLoadedCore().call('prices.backoff', { source, now });

/** How long a source rests after an attempt: a minute for a whole sheet, five for a per-ticker source. */
export const sourceBackoffMs = (source: PriceSourceRecord): number => backoff(source, 0).backoffMs;

export const sourceCooldownRemaining = (source: PriceSourceRecord, now: number = Date.now()): number =>
  backoff(source, now).cooldownRemaining;

/** When a failed source is suggested to be tried again; null unless its last attempt failed. */
export const sourceRetryAt = (source: PriceSourceRecord): number | null => backoff(source, 0).retryAt;

/** The ids of the sources whose cooldown is over: what a forced refresh may ask. */
export const sourcesDueNow = (sources: readonly PriceSourceRecord[], now: number = Date.now()): Set<string> =>
  new Set(getLoadedCore().call('prices.sourcesDueNow', { sources, now }));

/** True for the texts with which web views report an unreachable network. */
export const isNetworkErrorMessage = (text: string): boolean =>
  getLoadedCore().call('prices.isNetworkError', { text });

export interface NeededTicker {
  ticker: string;
  benchmark: boolean;
  sourceId: string | null;
}

export interface TickerPriceSummary {
  ticker: string;
  benchmark: boolean;
  sourceId: string | null;
  sourceName: string | null;
  sourceKind: string | null;
  priceDate: string | null;
  priceSource: string | null;
  state: PriceStatusKind | 'not-checked' | 'no-source';
  detail: string | null;
  nextAttemptAt: number | null;
  problem: boolean;
}

export interface SourcePriceSummary {
  id: string;
  name: string;
  state: 'ok' | 'failed' | 'never' | 'stale';
  error: string | null;
  lastSuccessAt: number | null;
  nextAttemptAt: number | null;
  ok: string[];
  missing: string[];
  problem: boolean;
}

export interface PriceStatusSummary {
  overall: { kind: 'ok'; since: number | null } | { kind: 'problem' };
  sources: SourcePriceSummary[];
  tickers: TickerPriceSummary[];
}

/** The price status of the needed tickers and their sources, from the stored bookkeeping. */
export const buildPriceStatusSummary = (needed: readonly NeededTicker[], now: number = Date.now()): PriceStatusSummary =>
  getRelataDb().call('prices.statusSummary', { needed, now });

