import type { EngineSession } from '../../core/backgroundEngine';
import type { FileText } from '../../core/engineProtocol';
import type { StagedText } from '../../core/client';
import {
  readInBackground,
  relataMutate,
  releaseKept,
  writeInBackground,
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

/** A backup file as saved (plain, or encrypted), and the change counter it was built at. */
export interface BackupFileBody {
  file: Blob;
  changeSeq: number;
}

/** The file name for a backup saved at `now` (its UTC calendar date). */
export function backupFileName(now: number, encrypted = false): string {
  const day = new Date(now).toISOString().slice(0, 10);
  return encrypted ? `vexilor-backup-${day}-zaszyfrowana.json` : `vexilor-backup-${day}.json`;
}

/**
 * The backup file, with the API keys only with `includeSecrets`, encrypted as a backup under
 * `encryptWith` when given (checked by the caller). Built, and encrypted, by the background engine over
 * a copy of the database: writing every row of a large database as one text, then encoding and
 * encrypting it, held the page's thread for seconds.
 */
export function buildBackupFile(
  { includeSecrets = false, encryptWith }: { includeSecrets?: boolean; encryptWith?: string } = {},
  now: number = Date.now(),
): Promise<BackupFileBody> {
  return readInBackground((engine) => engine.file('backup.build', { includeSecrets, now }, encryptWith));
}

/** What a valid file holds: its time and the number of rows of each section present. */
export interface BackupVerdict {
  version: 1;
  timestamp: number | null;
  counts: Record<string, number>;
}

/** A file the background engine checked and keeps for its restore, with the verdict on it. */
export interface CheckedBackup {
  input: StagedText;
  verdict: BackupVerdict;
}

async function checkStaged(engine: EngineSession, input: StagedText): Promise<CheckedBackup> {
  try {
    return { input, verdict: await engine.call('backup.validate', { text: input }) };
  } catch (error) {
    await engine.release(input);
    throw error;
  }
}

/**
 * Writes the file's text into the background engine once and checks it there; a valid file waits
 * there for `restoreBackup` (or `releaseBackup`). Throws an error whose message is the user's text
 * when the file is refused, and then keeps nothing.
 */
export function checkBackup(text: FileText): Promise<CheckedBackup> {
  return readInBackground(async (engine) => checkStaged(engine, await engine.stage(text)), { database: false });
}

/**
 * `checkBackup` for a file the user picked, which may be an encrypted backup: that is answered
 * 'encrypted' (nothing kept), to be opened with its password by `checkEncryptedBackup`.
 */
export function openBackupFile(file: FileText): Promise<CheckedBackup | 'encrypted'> {
  return readInBackground(
    async (engine) => {
      const staged = await engine.stageBackup(file);
      return staged === 'encrypted' ? staged : checkStaged(engine, staged);
    },
    { database: false },
  );
}

/**
 * `checkBackup` for an encrypted file: decrypted with its password by the background engine too, so
 * neither the decryption nor the check holds up the page. The envelope's errors (`WrongSecretError`,
 * ...) say why a file could not be decrypted; a `CoreError` that the decrypted file was refused.
 */
export function checkEncryptedBackup(text: FileText, password: string): Promise<CheckedBackup> {
  return readInBackground(async (engine) => checkStaged(engine, await engine.stageDecrypted(text, password)), {
    database: false,
  });
}

/** The verdict on a file's text alone; nothing is kept. */
export async function validateBackup(text: string): Promise<BackupVerdict> {
  const checked = await checkBackup(text);
  await releaseBackup(checked);
  return checked.verdict;
}

/** Drops a checked file that will not be restored. */
export const releaseBackup = (checked: CheckedBackup): Promise<void> => releaseKept(checked.input.input);

/**
 * Replaces the user data with the file's in one transaction (nothing changes when it fails), marks
 * the restored state as backed up, then announces the change and schedules the save. The work runs
 * on the background engine; the page's database takes its result whole. A text is checked first; a
 * checked file is dropped once restored or refused.
 */
export async function restoreBackup(file: string | CheckedBackup): Promise<void> {
  const checked = typeof file === 'string' ? await checkBackup(file) : file;
  try {
    await writeInBackground(
      (engine) => engine.call('backup.restore', { text: checked.input, now: Date.now() }),
      () => true,
    );
  } finally {
    await releaseBackup(checked);
  }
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
 * Builds, saves and records a backup: encrypted under `password` when one is given (the caller has
 * checked it against the master password; the file then carries the API keys), plain otherwise. A
 * cancelled save passes through before anything is recorded.
 */
export async function saveBackupFile(password?: string): Promise<void> {
  const encrypted = password !== undefined;
  const built = await buildBackupFile({ includeSecrets: encrypted, encryptWith: password });
  await platform.saveFile(backupFileName(Date.now(), encrypted), built.file, BACKUP_MIME_TYPE);
  await recordBackup(Date.now(), built.changeSeq);
}

/** The plain backup: saved and recorded. */
export async function exportBackup(): Promise<void> {
  await saveBackupFile();
}
