import { getLoadedCore, loadPlainCore, releaseStaged, stageText, type StagedText } from '../../core/client';
import {
  getRelataDb,
  initializeDatabase,
  manualSave,
  relataMutate,
  relataMutateIf,
  type AccountRecord,
  type AssetRecord,
  type PriceHistorySource,
  type PriceSourceRecord,
  type RebalancingAvailabilityRecord,
  type RebalancingStrategyRecord,
  type RebalancingTargetRecord,
  type RetirementLimitRecord,
  type SubPortfolioRecord,
  type TransactionRecord,
} from '../db';
import { platform } from '../platform/platform';

/*
 * The JSON backup of all user data. The core builds, checks and restores the file (restoring in one
 * transaction); this module saves the file, records it for the backup reminder and announces a
 * restore.
 */

export const BACKUP_MIME_TYPE = 'application/json';
export const BACKUP_HISTORY_SOURCES = ['import', 'forward', 'manual'] as const satisfies readonly PriceHistorySource[];

export interface UsageState {
  termsAcceptedAt: number | null;
  nextPromptAt: number | null;
  promptOrdinal: number;
}

export interface BackupPriceHistoryRow {
  ticker: string;
  date: string;
  close: number;
  currency: string;
  source: (typeof BACKUP_HISTORY_SOURCES)[number];
  low?: number | null;
  high?: number | null;
}

export interface BackupData {
  accounts: AccountRecord[];
  subPortfolios: SubPortfolioRecord[];
  assets: AssetRecord[];
  transactions: TransactionRecord[];
  rebalancingStrategies?: RebalancingStrategyRecord[];
  rebalancingTargets?: RebalancingTargetRecord[];
  rebalancingAvailability?: RebalancingAvailabilityRecord[];
  retirementLimits?: RetirementLimitRecord[];
  priceSources?: Omit<PriceSourceRecord, 'lastSuccessAt'>[];
  priceHistory?: BackupPriceHistoryRow[];
  usage?: UsageState;
}

export interface BackupFile {
  version: 1;
  timestamp: number;
  data: BackupData;
}

/** A built backup and the change counter as it was when its content was read. */
export interface BuiltBackup {
  text: string;
  changeSeq: number;
}

/** The file name for a backup saved at `now` (its UTC calendar date). */
export function backupFileName(now: number, encrypted = false): string {
  const day = new Date(now).toISOString().slice(0, 10);
  return encrypted ? `vexilor-backup-${day}-zaszyfrowana.json` : `vexilor-backup-${day}.json`;
}

/** The backup text with the counter it was built at; API keys only with `includeSecrets`. */
export async function buildBackup({ includeSecrets = false } = {}, now: number = Date.now()): Promise<BuiltBackup> {
  await initializeDatabase();
  return getRelataDb().call('backup.build', { includeSecrets, now });
}

/** The compact JSON text of a `BackupFile`. */
export async function buildBackupJson(options: { includeSecrets?: boolean } = {}): Promise<string> {
  return (await buildBackup(options)).text;
}

/** What a valid file holds: its time and the number of rows of each section present. */
export interface BackupVerdict {
  version: 1;
  timestamp: number | null;
  counts: Record<string, number>;
}

/**
 * The verdict on a file (its text, or the text staged in the core with `stageText`); throws an error
 * whose message is the user's text when the file is refused.
 */
export function validateBackup(text: string | StagedText): BackupVerdict {
  return getLoadedCore().call('backup.validate', { text });
}

/**
 * Replaces the user data with the file's in one transaction (nothing changes when it fails), marks
 * the restored state as backed up, then announces the change and schedules the save. A text is
 * written into the core once for the check and the restore; a staged one stays the caller's.
 */
export async function restoreBackup(text: string | StagedText): Promise<void> {
  await loadPlainCore();
  const input = typeof text === 'string' ? stageText(text) : text;
  try {
    validateBackup(input);
    await initializeDatabase();
    // Announced once, after the whole transaction landed; a failure rolls it back and announces nothing.
    await relataMutateIf((db) => db.call('backup.restore', { text: input, now: Date.now() }), () => false);
  } finally {
    if (typeof text === 'string') releaseStaged(input);
  }
  await manualSave();
}

/**
 * A saved backup: its time, and the counter of the moment it was built, so changes made while the
 * file was being saved still count as not backed up.
 */
export async function recordBackup(savedAt: number, changeSeq: number): Promise<void> {
  await relataMutate((db) => db.call('backup.record', { savedAt, changeSeq }));
}

/** The current content counts as backed up; the time of the last backup stays. */
export async function markBackupBaseline(): Promise<void> {
  await relataMutate((db) => db.call('backup.markBaseline'));
}

/**
 * Builds, saves and records a backup. `encrypt` turns the text (built with the API keys) into the
 * encrypted form and names the file as encrypted; without it the plain backup is saved. A cancelled
 * save passes through before anything is recorded.
 */
export async function saveBackupFile(encrypt?: (text: string) => Promise<string>): Promise<void> {
  const built = await buildBackup({ includeSecrets: encrypt !== undefined });
  const content = encrypt ? await encrypt(built.text) : built.text;
  await platform.saveFile(backupFileName(Date.now(), encrypt !== undefined), content, BACKUP_MIME_TYPE);
  await recordBackup(Date.now(), built.changeSeq);
}

/** The plain backup: saved and recorded. */
export async function exportBackup(): Promise<void> {
  await saveBackupFile();
}
