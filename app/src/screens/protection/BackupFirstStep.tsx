import { useEffect, useState } from 'react';
import { BackupExportForm } from '../data/BackupExportDialog';

export interface BackupFirstStepProps {
  /** Told at every change whether a backup was downloaded in this step and the box is ticked. */
  onReadyChange(ready: boolean): void;
  allowEncryption: boolean;
  onBusyChange?(busy: boolean): void;
}

/** The first step of switching protection on or off: a fresh backup, and the user's word it is kept safe. */
export function BackupFirstStep({ onReadyChange, allowEncryption, onBusyChange }: BackupFirstStepProps) {
  const [downloaded, setDownloaded] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    onReadyChange(downloaded && confirmed);
  }, [downloaded, confirmed, onReadyChange]);

  return (
    <div className="flex flex-col gap-3 text-sm">
      <p>
        Najpierw pobierz świeżą kopię zapasową JSON.
        {!allowEncryption && (
          <>
            {' Kopia '}
            <strong>nie jest szyfrowana</strong>
            {' — przechowuj ją w bezpiecznym miejscu.'}
          </>
        )}
      </p>
      <BackupExportForm
        showEncryptionOption={allowEncryption}
        submitVariant="outline"
        submitTestId="protection-backup-btn"
        onDownloaded={() => setDownloaded(true)}
        onBusyChange={(next) => {
          setBusy(next);
          onBusyChange?.(next);
        }}
      />
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          data-testid="protection-backup-confirm"
          checked={confirmed}
          disabled={busy}
          onChange={(e) => setConfirmed(e.target.checked)}
        />
        Zapisałem kopię w bezpiecznym miejscu
      </label>
    </div>
  );
}
