import type { OpSignature } from '../../core/ops';
import type { StagedText } from '../../core/coreOps';
import type { BackupVerdict, BuiltBackup, UsageState } from './backup';

type None = Record<string, never>;

/** The JSON backup: building, checking and restoring a file, and the bookkeeping of saved backups. */
export interface BackupOps {
  'backup.build': OpSignature<{ includeSecrets?: boolean; now: number }, BuiltBackup>;
  'backup.validate': OpSignature<{ text: string | StagedText }, BackupVerdict>;
  'backup.restore': OpSignature<{ text: string | StagedText; now: number }, null>;
  'backup.record': OpSignature<{ savedAt: number; changeSeq: number }, null>;
  'backup.markBaseline': OpSignature<None, null>;
  'backup.readUsageState': OpSignature<None, UsageState>;
  'backup.reminderState': OpSignature<
    { now: number },
    { showBar: boolean; hasUnbackedChanges: boolean; lastBackupAt: number | null; daysSinceBackup: number | null }
  >;
  'backup.snoozeReminder': OpSignature<{ now: number }, null>;
  'backup.startTracking': OpSignature<{ now: number }, boolean>;
}
