import { isDemoMode } from '../../boot/environment';
import { getLoadedCore, loadPlainCore } from '../../core/client';
import { CORE_VOCABULARY } from '../../core/vocabulary';
import { NBP_API_ORIGIN } from '../../config';
import { localOffsetMinutes } from '../dates/dates';
import type { NetworkLogRecord } from '../db/schema';
import type { RequestFacts } from './ops';
import { getRelataDb, isDatabaseReady, quietMutate } from '../db/service';

/*
 * The logging fetch: the one road from the page to the internet. Every request is recorded in
 * `network_logs` (its secret masked), refused in demo mode, and kept in a page-wide buffer while the
 * database is not ready. Recording never changes the outcome the caller sees.
 */

const vocabulary = CORE_VOCABULARY.network;
export const NETWORK_PURPOSE_LABELS: Readonly<Record<string, string>> = vocabulary.purposeLabels;
export const MASKED_KEY_NOTE: string = vocabulary.maskedKeyNote;
export const NETWORK_LOG_MAX_ROWS: number = vocabulary.networkLogMaxRows;
export const NETWORK_LOG_RETENTION_MS: number = vocabulary.networkLogRetentionMs;
export const NETWORK_LOG_BUFFER_MAX: number = vocabulary.networkLogBufferMax;

export type NetworkPurpose =
  | 'nbp-current-rate'
  | 'nbp-rate-history'
  | 'own-source-price'
  | 'own-source-history'
  | 'own-source-test'
  | 'own-source-catalog'
  | 'usage-signal'
  | 'feedback'
  | 'bond-data';

/** One request as recorded, before it is stored. */
export interface NetworkLogEntry {
  url: string;
  method: string;
  purpose: string;
  statusCode: number | null;
  responseTimeMs: number;
  error: string | null;
  /** The moment `loggedFetch` was called, ms. */
  at: number;
  hasSecret: boolean;
}

/** A stored row as listed: `timestamp` in ms (of whole seconds), `hasSecret` 1 or 0. */
export type NetworkLogRow = NetworkLogRecord;

export interface LoggedFetchOptions {
  /** A text to hide as `***` in the logged URL and error. */
  secret?: string;
}

const page = { buffer: [] as NetworkLogEntry[], pruned: false };

/** True in demo mode, where nothing leaves the device. */
export const isNetworkOffline = (): boolean => isDemoMode();

/** The refusal of demo mode. */
export const offlineError = (): Error => new Error('demo: offline');

const isAbort = (error: unknown): boolean =>
  typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message;
  return String(error);
}

/**
 * Sends a request with the platform's `fetch` and records it. Resolves to the response as `fetch`
 * gave it (body unread, any status); rejects with exactly the error `fetch` raised, or with
 * "demo: offline" in demo mode. It sets no time limit: callers pass an abort signal, and an abort
 * is logged as "timeout".
 */
export async function loggedFetch(
  url: string,
  init: RequestInit | undefined,
  purpose: NetworkPurpose,
  options: LoggedFetchOptions = {},
): Promise<Response> {
  const at = Date.now();
  const start = performance.now();
  const facts = { url, method: init?.method ?? null, purpose, secret: options.secret ?? null, at };
  let response: Response;
  try {
    if (isNetworkOffline()) throw offlineError();
    response = await fetch(url, init);
  } catch (error) {
    const failure = { error: errorText(error), aborted: isAbort(error) };
    await record({ ...facts, ...failure, responseTimeMs: performance.now() - start });
    throw error;
  }
  const statusCode = typeof response.status === 'number' ? response.status : null;
  await record({ ...facts, statusCode, responseTimeMs: performance.now() - start });
  return response;
}

async function record(facts: RequestFacts): Promise<void> {
  try {
    const core = await loadPlainCore();
    addEntry(core.call('network.buildEntry', facts));
  } catch (error) {
    console.warn('[NETWORK] Failed to record request:', error);
  }
}

function keepNewest(entries: NetworkLogEntry[]): NetworkLogEntry[] {
  return entries.length > NETWORK_LOG_BUFFER_MAX ? entries.slice(-NETWORK_LOG_BUFFER_MAX) : entries;
}

function addEntry(entry: NetworkLogEntry): void {
  page.buffer = [...page.buffer, entry];
  if (isDatabaseReady()) storeBuffer(Date.now());
  else page.buffer = keepNewest(page.buffer);
}

/**
 * Stores the buffer, oldest first, in one quiet write: insert, then prune. The write takes the buffer
 * when it runs: one held back while an import or a restore writes runs after it, and entries recorded
 * meanwhile wait in the buffer, so every entry is stored once. Entries not inserted stay in the buffer.
 */
function storeBuffer(now: number): void {
  try {
    quietMutate((db) => {
      const entries = page.buffer;
      page.buffer = [];
      try {
        db.call('network.store', { entries, now });
      } catch (error) {
        page.buffer = entries;
        throw error;
      }
      page.pruned = true;
    });
  } finally {
    page.buffer = keepNewest(page.buffer);
  }
}

function flushBuffer(): void {
  if (page.buffer.length === 0 || !isDatabaseReady()) return;
  try {
    storeBuffer(Date.now());
  } catch (error) {
    console.warn('[NETWORK] Failed to flush buffered requests:', error);
  }
}

/**
 * The stored rows of the last 30 days, newest first; empty while the database is not ready. The
 * first listing of a page prunes the table; buffered entries are stored first.
 */
export function listNetworkLogs(): NetworkLogRow[] {
  if (!isDatabaseReady()) return [];
  const now = Date.now();
  if (page.buffer.length > 0) {
    flushBuffer();
  } else if (!page.pruned) {
    quietMutate((db) => db.call('network.prune', { now }));
    page.pruned = true;
  }
  return getRelataDb().call('network.list', { now });
}

/** Empties the buffer and deletes every stored row. */
export function clearNetworkLogs(): void {
  page.buffer = [];
  quietMutate((db) => db.call('network.clear'));
}

/** The rows as CSV (BOM, every field quoted, CR LF), times in the device's zone at each row's moment. */
export function networkLogsToCsv(rows: readonly NetworkLogRow[]): string {
  return getLoadedCore().call('network.toCsv', {
    rows,
    localOffsetsMinutes: rows.map((row) => localOffsetMinutes(row.timestamp)),
    nbpApiOrigin: NBP_API_ORIGIN,
  });
}

/** The label of a purpose key, or the key itself. */
export const purposeLabel = (key: string): string => getLoadedCore().call('network.purposeLabel', { key });
