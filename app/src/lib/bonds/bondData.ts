import { getLoadedCore, releaseStaged, stageText } from '../../core/client';
import { CORE_VOCABULARY } from '../../core/vocabulary';
import { BOND_DATA_URL } from '../../config';
import { getRelataDb, relataMutate } from '../db';
import { localOffsetMinutes } from '../dates/dates';
import { isNetworkOffline, loggedFetch } from '../network/networkLog';
import { readTextUpTo } from '../market/download';
import { ensureStoredBondData } from './storedBondData';

/*
 * The bond data that values treasury bonds: the built-in table compiled into the core, or a newer
 * copy downloaded from the maker's server at most once a day. The core validates, decides and
 * stores; this module does the fetching and keeps the schedule.
 */

const vocabulary = CORE_VOCABULARY.bonds;
export const BOND_DATA_RECHECK_MS: number = vocabulary.recheckMs;
export const BOND_DATA_MIN_INTERVAL_MS: number = vocabulary.minIntervalMs;
/** The download's time limit, the same as every other download's. */
export const BOND_DATA_TIMEOUT_MS: number = vocabulary.timeoutMs;
/** The longest file the core accepts; reading stops beyond it. */
export const BOND_DATA_MAX_BYTES: number = vocabulary.maxFileBytes;
export const BOND_DATA_SETTING_KEYS: readonly string[] = vocabulary.settingKeys;
export { BOND_DATA_URL };

export interface BondPeriodRate {
  n: number;
  rate: string;
  source: 'pko' | 'pekao' | 'derived';
}

export interface BondSeriesRecord {
  series: string;
  type: 'EDO' | 'COI' | 'TOS' | 'ROS' | 'ROD';
  model: 'CAPITALIZING' | 'ANNUAL_PAYOUT';
  firstSaleDay: string;
  periodsTotal: number;
  margin: string | null;
  earlyRedemptionFee: string;
  periods: BondPeriodRate[];
}

export interface BondDataFile {
  asOf: string;
  inflation: Record<string, string>;
  series: Record<string, BondSeriesRecord>;
}

export interface BondDataProblem {
  path: string;
  message: string;
}

/** The validation of a parsed file: every problem, or the file as it is kept (unknown fields dropped). */
export function bondDataFileSchema(file: unknown): { valid: boolean; problems: BondDataProblem[]; data: BondDataFile | null } {
  return getLoadedCore().call('bonds.validate', { file });
}

/** The validated built-in data, or null when it fails validation. */
export const bondDataBuiltIn = (): BondDataFile | null => getLoadedCore().call('bonds.builtIn');

/** The data bonds are valued with now, or null. */
export const getBondData = (): BondDataFile | null => getLoadedCore().call('bonds.getData');

/** The `asOf` of the active data, or null: cheaper than the whole data. */
export const getBondDataAsOf = (): string | null => getLoadedCore().call('bonds.activeAsOf');

/** Makes a downloaded copy the override (null removes it); a copy that fails validation is refused. */
export function setBondDataOverride(data: BondDataFile | null): void {
  getLoadedCore().call('bonds.setOverride', { data });
}

/** The stored downloaded file, validated; null when absent, not JSON or invalid. */
export const readStoredBondData = (): BondDataFile | null => getRelataDb().call('bonds.readStored');

export { ensureStoredBondData, expectStoredBondData, loadStoredBondData } from './storedBondData';

interface BondAnswer {
  status: number;
  body: string | null;
  /** The body went on beyond the longest file accepted; it was not read further. */
  tooLarge?: boolean;
}

/**
 * The answer's status and text, aborted after the time limit; the failure of the request itself is
 * thrown. A body longer than any bond data file is not read to its end (it could be endless).
 */
async function download(timeoutMs: number): Promise<BondAnswer> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const response = await loggedFetch(BOND_DATA_URL, { method: 'GET', signal: controller.signal }, 'bond-data');
    if (response.status < 200 || response.status > 299) {
      await response.body?.cancel().catch(() => {});
      return { status: response.status, body: null };
    }
    const body = await readTextUpTo(response, BOND_DATA_MAX_BYTES);
    return body === null ? { status: response.status, body: null, tooLarge: true } : { status: response.status, body };
  } catch (error) {
    if (controller.signal.aborted) throw new Error('Request timeout');
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

export interface SyncOptions {
  /** The download's time limit; tests shorten it. */
  timeoutMs?: number;
}

/**
 * One check: nothing in demo mode or when the last completed check is younger than a day; else the
 * download, whose answer the core judges and stamps (with the file, when accepted) in one change.
 * A request that fails is only warned about and not stamped, so the next check tries again.
 */
export async function syncBondData(now: number = Date.now(), options: SyncOptions = {}): Promise<void> {
  if (isNetworkOffline()) return;
  if (!getRelataDb().call('bonds.checkDue', { now })) return;
  let answer: BondAnswer;
  try {
    answer = await download(options.timeoutMs ?? BOND_DATA_TIMEOUT_MS);
  } catch (error) {
    console.warn('[BONDS] Bond data check failed, retried at the next start', error);
    return;
  }
  // A file is taken only when newer than the active data: the stored one, once read.
  ensureStoredBondData();
  // The file's text is written into the core once and read there in place.
  const body = answer.body === null ? null : stageText(answer.body);
  try {
    await relataMutate((db) =>
      db.call('bonds.acceptDownload', {
        now,
        localOffsetMinutes: localOffsetMinutes(now),
        status: answer.status,
        body,
        ...(answer.tooLarge ? { tooLarge: true } : {}),
      }),
    );
  } finally {
    if (body) releaseStaged(body);
  }
}

/**
 * Runs a check at once and then one interval after each check finished; a check that throws is
 * logged and the schedule goes on. Answers the function that stops it.
 */
export function startBondDataSync(interval: number = BOND_DATA_RECHECK_MS, options: SyncOptions = {}): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const schedule = (delay: number) => {
    timer = setTimeout(() => void run(), delay);
  };
  const run = async () => {
    timer = null;
    try {
      await syncBondData(Date.now(), options);
    } catch (error) {
      console.warn('[BONDS] Bond data check failed', error);
    }
    if (!stopped) schedule(interval);
  };
  schedule(0);
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}
