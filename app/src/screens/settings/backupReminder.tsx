import { useCallback, useEffect, useRef, useState } from 'react';
import { isNativeShell } from '../../boot/environment';
import { getRelataDb, isDatabaseReady, relataMutate, relataMutateIf } from '../../lib/db';
import { dbEvents, onOtherWindowChange } from '../../lib/db/service';
import { focusPageContent, useFocusContentWhenGone } from '../../ui/focusPageContent';
import { Button } from '../../ui/kit/Button';
import { useSaveStatus } from '../../ui/useSaveStatus';
import { BackupExportDialog } from '../data/BackupExportDialog';

/** How often the reminder looks again while nothing changes. */
export const BACKUP_REMINDER_RECHECK_MS = 3_600_000;

/** Whether a backup is due and whether data changed since the last one. */
export interface BackupReminderState {
  showBar: boolean;
  hasUnbackedChanges: boolean;
  lastBackupAt: number | null;
  daysSinceBackup: number | null;
  snooze(): void;
}

type Evaluated = Omit<BackupReminderState, 'snooze'>;

const NOTHING_DUE: Evaluated = { showBar: false, hasUnbackedChanges: false, lastBackupAt: null, daysSinceBackup: null };

/** The core's reading of the reminder keys at `now`. */
export function readBackupReminder(now: number = Date.now()): Evaluated {
  return getRelataDb().call('backup.reminderState', { now });
}

/** Starts reminding on this database the first time; announced only when it wrote. */
export async function startBackupTracking(now: number = Date.now()): Promise<void> {
  await relataMutateIf((db) => db.call('backup.startTracking', { now }), (started) => started);
}

/** Hides the bar for 7 days. */
export async function snoozeBackupReminder(now: number = Date.now()): Promise<void> {
  await relataMutate((db) => db.call('backup.snoozeReminder', { now }));
}

/**
 * The reminder state, kept current: re-read on every change of data in this window or another one
 * and every hour. A reading that fails keeps the previous state.
 */
export function useBackupReminder(): BackupReminderState {
  const [state, setState] = useState<Evaluated>(NOTHING_DUE);

  useEffect(() => {
    let alive = true;
    let tracking: 'no' | 'starting' | 'yes' = 'no';
    const evaluate = () => {
      if (!alive || !isDatabaseReady()) return;
      // Tracking starts the first time the database is there to hear of it.
      if (tracking === 'no') {
        tracking = 'starting';
        startBackupTracking().then(
          () => void (tracking = 'yes'),
          () => void (tracking = 'no'),
        );
      }
      try {
        const next = readBackupReminder();
        setState((prev) =>
          prev.showBar === next.showBar &&
          prev.hasUnbackedChanges === next.hasUnbackedChanges &&
          prev.lastBackupAt === next.lastBackupAt &&
          prev.daysSinceBackup === next.daysSinceBackup
            ? prev
            : next,
        );
      } catch {
        // Keep what was shown.
      }
    };
    queueMicrotask(evaluate);
    const offOthers = onOtherWindowChange(evaluate);
    dbEvents.addEventListener('db-updated', evaluate);
    const timer = setInterval(evaluate, BACKUP_REMINDER_RECHECK_MS);
    return () => {
      alive = false;
      clearInterval(timer);
      dbEvents.removeEventListener('db-updated', evaluate);
      offOthers();
    };
  }, []);

  const snooze = useCallback(() => {
    void snoozeBackupReminder().catch(() => {});
  }, []);
  return { ...state, snooze };
}

/** The bar's sentence. */
export function backupReminderText(daysSinceBackup: number | null, nativeShell: boolean): string {
  const first =
    daysSinceBackup === null ? 'Nie masz jeszcze kopii zapasowej.' : `Ostatnia kopia zapasowa: ${daysSinceBackup} dni temu.`;
  const second = nativeShell
    ? 'Dane są tylko w pliku na tym urządzeniu — warto trzymać kopię poza nim.'
    : 'Dane są tylko w tej przeglądarce — warto trzymać kopię poza nią.';
  return `${first} ${second}`;
}

/** The reminder bar under the header; it stands back while the save-status banner shows. */
export function BackupReminderBanner() {
  const { showBar, daysSinceBackup, snooze } = useBackupReminder();
  const status = useSaveStatus();
  const [dialogOpen, setDialogOpen] = useState(false);
  const visible = showBar && status !== 'failed' && status !== 'disabled';
  // Snoozing, or a backup made from the bar, takes the bar off the page with the button that had the
  // focus (or opened the dialog): the focus then goes to the page's content instead of its body.
  const bar = useRef<HTMLDivElement>(null);
  const snoozeClicked = useFocusContentWhenGone(!visible, snooze);
  const onDialogClosed = (event: Event) => {
    if (bar.current) return;
    event.preventDefault();
    focusPageContent();
  };
  return (
    <>
      {visible && (
        <div
          ref={bar}
          role="status"
          data-testid="backup-reminder-banner"
          className="w-full border-b bg-muted text-muted-foreground"
        >
          <div className="mx-auto flex max-w-6xl flex-wrap items-center justify-between gap-x-4 gap-y-2 px-4 py-2 text-xs sm:px-6 lg:px-8">
            <p>{backupReminderText(daysSinceBackup, isNativeShell())}</p>
            <div className="flex gap-2">
              <Button size="sm" data-testid="backup-reminder-export" onClick={() => setDialogOpen(true)}>
                Zrób kopię
              </Button>
              <Button
                size="sm"
                variant="ghost"
                data-testid="backup-reminder-snooze"
                onClick={snoozeClicked}
              >
                Przypomnij za 7 dni
              </Button>
            </div>
          </div>
        </div>
      )}
      <BackupExportDialog open={dialogOpen} onOpenChange={setDialogOpen} onCloseAutoFocus={onDialogClosed} />
    </>
  );
}
