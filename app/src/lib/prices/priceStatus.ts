import { getRelataDb, getFxSource, isDatabaseInitialized, type FxSource } from '../db';
import { describeRequestUrl } from '../network/destinations';
import { momentText } from '../../ui/momentText';
import { UI_TEXTS, fillText } from '../../ui/texts';
import {
  isNetworkErrorMessage,
  loadPriceSources,
  sourceBackoffMs,
  type PriceStatusSummary,
  type SourcePriceSummary,
  type TickerPriceSummary,
} from './priceRouting';
import type { PriceSourceRecord } from '../db/schema';
import { REFRESH_INTERVAL_MINUTES } from '../ownSource/sourceRules';

/*
 * Whether prices and exchange rates are current, read from the stored bookkeeping (the core builds
 * the summary), and the words for it.
 */

const TEXTS = UI_TEXTS.PL.PRICE_STATUS;
const DASHBOARD = UI_TEXTS.PL.DASHBOARD;

export const PRICE_STATUS_PATH = '/settings/ceny/stan';
export const NBP_SETTINGS_PATH = '/settings/ceny#kursy-nbp';
export const NBP_PURPOSE_PREFIX = 'nbp-';
export const NBP_PATH_LABELS: Readonly<Record<FxSource, string>> = {
  direct: 'Bezpośrednio z NBP',
  proxy: 'Przez serwer Vexilora',
};
export const NBP_PATH_LABELS_LOWER: Readonly<Record<FxSource, string>> = {
  direct: 'bezpośrednio z NBP',
  proxy: 'przez serwer Vexilora',
};
export const PRICE_ORIGIN_LABELS: Readonly<Record<string, string>> = {
  'history:import': 'Import CSV',
  'history:sheet': 'Arkusz (historia)',
  'history:sync': 'Pobrana historia',
  'history:forward': 'Arkusz',
};

export interface SourceName {
  id: string;
  name: string;
}

/** What the core answers for a snapshot. */
export interface PriceStatusSnapshotCore {
  summary: PriceStatusSummary;
  sourceNames: SourceName[];
}

export interface PriceStatusSnapshot extends PriceStatusSnapshotCore {
  /** The instant of the reading, ms. */
  now: number;
}

export interface NbpStatus {
  state: 'ok' | 'failed' | 'unknown';
  lastAt: number | null;
  networkError: boolean;
}

export interface NbpLogRow {
  url: string;
  purpose: string;
  statusCode: number | null;
  error: string | null;
  timestamp: number;
}

export interface RefreshResult {
  sourceId: string;
  name: string;
  outcome: 'fetched' | 'unchanged' | 'failed';
  error?: string;
  network?: boolean;
  nextAttemptAt?: number;
}

export interface SourcelessHeldAsset {
  assetId: string;
  ticker: string;
  name: string;
  lastPriceDate: string | null;
}

export const DEFAULT_NBP_STATUS: Readonly<NbpStatus> = Object.freeze({
  state: 'unknown',
  lastAt: null,
  networkError: false,
});

export const EMPTY_SNAPSHOT: Readonly<PriceStatusSnapshotCore> = Object.freeze({
  summary: { overall: { kind: 'ok' as const, since: null }, sources: [], tickers: [] },
  sourceNames: [],
});

/** The summary of the sources in use and of every needed ticker; the empty one when it cannot be read. */
export function readPriceStatusSnapshot(now: number): PriceStatusSnapshotCore {
  if (!isDatabaseInitialized()) return EMPTY_SNAPSHOT;
  try {
    return getRelataDb().call('priceStatus.snapshot', { now });
  } catch (error) {
    console.error('[PRICE-STATUS] Reading failed:', error);
    return EMPTY_SNAPSHOT;
  }
}

/** The ids of the assets bought beyond what was sold (exact decimals in the core). */
export const heldAssetIds = (): Set<string> => new Set(getRelataDb().call('priceStatus.heldAssetIds', {}));

/** Held priceable assets without any price source, sorted by ticker. */
export const listSourcelessHeldAssets = (): SourcelessHeldAsset[] =>
  getRelataDb().call('priceStatus.sourcelessHeldAssets', {});

export const isNbpResponseOk = (row: Pick<NbpLogRow, 'error' | 'statusCode'>): boolean =>
  !row.error && row.statusCode !== null && ((row.statusCode >= 200 && row.statusCode <= 299) || row.statusCode === 404);

/** The NBP status of the route from log rows (any order; only NBP requests count). */
export function nbpStatusFromLog(rows: readonly NbpLogRow[], fxSource: FxSource): NbpStatus {
  const nbpRows = rows
    .filter((row) => row.purpose.startsWith(NBP_PURPOSE_PREFIX))
    .map((row, index) => ({ row, index }))
    .sort((a, b) => b.row.timestamp - a.row.timestamp || a.index - b.index)
    .map(({ row }) => row);
  const latest = nbpRows.find((row) => describeRequestUrl(row.url).viaProxy === (fxSource === 'proxy'));
  if (!latest) return { ...DEFAULT_NBP_STATUS };
  if (isNbpResponseOk(latest)) return { state: 'ok', lastAt: latest.timestamp, networkError: false };
  const newerGood = nbpRows.find((row) => row.timestamp > latest.timestamp && isNbpResponseOk(row));
  if (newerGood) return { state: 'ok', lastAt: newerGood.timestamp, networkError: false };
  return {
    state: 'failed',
    lastAt: latest.timestamp,
    networkError: latest.error ? isNetworkErrorMessage(latest.error) : false,
  };
}

/** The chosen NBP route; the direct one when it cannot be read. */
export function readFxSource(): FxSource {
  if (!isDatabaseInitialized()) return 'direct';
  try {
    return getFxSource();
  } catch (error) {
    console.error('[PRICE-STATUS] Reading the NBP route failed:', error);
    return 'direct';
  }
}

/** The NBP status of the chosen route and the route; unknown when it cannot be read. */
export function readNbpStatus(): { nbp: NbpStatus; fxSource: FxSource } {
  if (!isDatabaseInitialized()) return { nbp: { ...DEFAULT_NBP_STATUS }, fxSource: 'direct' };
  let fxSource: FxSource = 'direct';
  try {
    fxSource = getFxSource();
    const proxy = fxSource === 'proxy';
    const { latest, lastGood } = getRelataDb().call('priceStatus.nbpLogRows', { proxy, now: Date.now() });
    const rows = [latest, lastGood].filter((row): row is NbpLogRow => row !== null);
    return { nbp: nbpStatusFromLog(rows, fxSource), fxSource };
  } catch (error) {
    console.error('[PRICE-STATUS] Reading NBP status failed:', error);
    return { nbp: { ...DEFAULT_NBP_STATUS }, fxSource };
  }
}

/** The smallest remaining back-off over all sources at `now`; 0 without sources. */
export function remainingBackoffMs(sources: readonly PriceSourceRecord[], now: number): number {
  if (sources.length === 0) return 0;
  let smallest = Number.POSITIVE_INFINITY;
  for (const source of sources) {
    // An attempt stamped after `now` means the clock was set back since: the source is due, not
    // blocked until the clock reaches that stamp again.
    const attempted = source.lastAttemptAt !== null && source.lastAttemptAt <= now;
    const left = attempted ? Math.max(0, source.lastAttemptAt! + sourceBackoffMs(source) - now) : 0;
    smallest = Math.min(smallest, left);
  }
  return smallest;
}

/**
 * Per source, what a forced refresh that began at `start` and ended at `end` did: a source counts as
 * asked only when its last attempt lies between the two (one stamped later dates from before the
 * clock was set back).
 */
export function refreshResultsSince(
  start: number,
  sources: readonly PriceSourceRecord[] = loadPriceSources(),
  end: number = Date.now(),
): RefreshResult[] {
  return sources.map((source): RefreshResult => {
    const base = { sourceId: source.id, name: source.name };
    if (source.lastAttemptAt === null || source.lastAttemptAt < start || source.lastAttemptAt > end)
      return { ...base, outcome: 'unchanged' };
    if (!source.lastError) return { ...base, outcome: 'fetched' };
    return {
      ...base,
      outcome: 'failed',
      error: source.lastError,
      network: isNetworkErrorMessage(source.lastError),
      // A stored interval below the shortest choice rests as the shortest, as the core reads it.
      nextAttemptAt: source.lastAttemptAt + Math.max(source.minRefreshMinutes, REFRESH_INTERVAL_MINUTES[0]) * 60_000,
    };
  });
}

// ---- texts ----

const two = (n: number) => String(n).padStart(2, '0');

const LOCAL_TIME = new Intl.DateTimeFormat('pl-PL', { hour: '2-digit', minute: '2-digit' });

/** hh:mm in local time; "—" for a stored instant past the calendar's range. */
export const formatLocalTime = (instant: number): string => momentText(LOCAL_TIME, instant);

/** Whole seconds rounded up, as m:ss. */
export function formatCountdown(ms: number): string {
  const seconds = Math.max(0, Math.ceil(ms / 1000));
  return `${Math.floor(seconds / 60)}:${two(seconds % 60)}`;
}

/** A `YYYY-MM-DD` date as dd.mm.yyyy. */
// One formatter for every date shown: a list of many rows formats many dates per render.
const PL_DATE = new Intl.DateTimeFormat('pl-PL', { day: '2-digit', month: '2-digit', year: 'numeric' });

export function formatPlDate(date: string): string {
  const [y = 0, m = 1, d = 1] = date.split('-').map(Number);
  const day = new Date(y, m - 1, d);
  // A stored date that is no day of the calendar (another program's file) shows as a dash; formatting
  // it would throw and take the whole screen with it.
  const isDay = day.getFullYear() === y && day.getMonth() === m - 1 && day.getDate() === d;
  return isDay ? PL_DATE.format(day) : '—';
}

export function refreshResultText(result: RefreshResult): string {
  if (result.outcome === 'fetched') return `${result.name}: ${DASHBOARD.REFRESH_FETCHED}`;
  if (result.outcome === 'unchanged') return `${result.name}: ${DASHBOARD.REFRESH_UNCHANGED}`;
  const why = result.network ? DASHBOARD.REFRESH_OFFLINE : DASHBOARD.REFRESH_FAILED;
  return `${result.name}: ${why}, ${DASHBOARD.REFRESH_NEXT_AT} ${formatLocalTime(result.nextAttemptAt ?? 0)}`;
}

function nbpInstant(instant: number): string {
  const d = new Date(instant);
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}, ${formatLocalTime(instant)}`;
}

export function nbpStatusText(status: NbpStatus): string {
  if (status.state === 'ok') return status.lastAt === null ? 'OK' : `${TEXTS.NBP_LAST_FETCH}${nbpInstant(status.lastAt)}`;
  if (status.state === 'failed')
    return status.lastAt === null ? TEXTS.NBP_FAILED : `${TEXTS.NBP_FAILED} (${nbpInstant(status.lastAt)})`;
  return TEXTS.NBP_UNKNOWN;
}

export const otherFxSource = (fxSource: FxSource): FxSource => (fxSource === 'direct' ? 'proxy' : 'direct');

export const nbpFailureHint = (fxSource: FxSource): string =>
  `${TEXTS.NBP_FAILURE_HINT}${NBP_PATH_LABELS_LOWER[otherFxSource(fxSource)]}.`;

export function tickerStatusText(row: TickerPriceSummary): string | null {
  switch (row.state) {
    case 'ok':
      return row.priceDate ? null : TEXTS.NO_STORED_PRICE;
    case 'not-in-sheet':
      return row.sourceKind === 'sheet' ? fillText(TEXTS.NOT_IN_SHEET, { ticker: row.ticker }) : TEXTS.NOT_IN_SOURCE;
    case 'inactive-row':
      return TEXTS.INACTIVE_ROW;
    case 'sheet-loading':
      return TEXTS.SHEET_LOADING;
    case 'unreadable':
      return row.detail ? `${TEXTS.UNREADABLE} (${row.detail})` : TEXTS.UNREADABLE;
    case 'source-error':
      if (row.detail && isHostNotAllowedText(row.detail)) return row.detail;
      return row.nextAttemptAt !== null ? `${TEXTS.SOURCE_PAUSED}${formatLocalTime(row.nextAttemptAt)}` : TEXTS.SOURCE_ERROR;
    case 'no-source':
      return TEXTS.NO_SOURCE;
    case 'not-checked':
      return TEXTS.NOT_CHECKED;
    default:
      return null;
  }
}

// "Host … is not allowed"-style refusal of an own source's address: shown as it is.
function isHostNotAllowedText(text: string): boolean {
  try {
    return getRelataDb().call('ownSource.isHostNotAllowedMessage', { text });
  } catch {
    return false;
  }
}

export function sourceStatusText(row: SourcePriceSummary, now: number): string {
  switch (row.state) {
    case 'ok':
      return 'OK';
    case 'never':
      return TEXTS.SOURCE_NEVER;
    case 'stale':
      return TEXTS.SOURCE_STALE;
    default: {
      const base = `${TEXTS.SOURCE_FAILED}${row.error ?? TEXTS.SOURCE_FAILED_UNKNOWN}`;
      return row.nextAttemptAt !== null && row.nextAttemptAt > now
        ? `${base}${TEXTS.SOURCE_NEXT_IN}${formatCountdown(row.nextAttemptAt - now)}`
        : base;
    }
  }
}

export function priceOriginLabel(
  tag: string | null | undefined,
  date: string | null | undefined,
  sources: readonly SourceName[],
): string | null {
  if (!tag || tag === 'bond') return null;
  if (tag === 'manual') return date ? `${TEXTS.MANUAL_PRICE_FROM}${formatPlDate(date)}` : TEXTS.MANUAL_PRICE;
  let label: string | undefined;
  if (tag.startsWith('own:')) label = sources.find((s) => s.id === tag.slice(4))?.name;
  else if (tag.startsWith('history:')) label = PRICE_ORIGIN_LABELS[tag];
  if (!label) return null;
  return date ? `${label}, ${formatPlDate(date)}` : label;
}
