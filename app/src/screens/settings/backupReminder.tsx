/** Whether a backup is due and whether data changed since the last one. */
export interface BackupReminderState {
  showBar: boolean;
  hasUnbackedChanges: boolean;
  lastBackupAt: number | null;
  daysSinceBackup: number | null;
  snooze(): void;
}

const NOTHING_DUE: BackupReminderState = {
  showBar: false,
  hasUnbackedChanges: false,
  lastBackupAt: null,
  daysSinceBackup: null,
  snooze: () => {},
};

/** Until backups are tracked nothing is ever due. */
export function useBackupReminder(): BackupReminderState {
  return NOTHING_DUE;
}

/** The reminder bar under the header; it stands back while the save-status banner shows. */
export function BackupReminderBanner() {
  return null;
}
