import { useId, useState, type FormEvent } from 'react';
import { saveBackupFile } from '../../lib/backup/backup';
import { SaveCancelledError } from '../../lib/platform/platform';
import { WrongSecretError } from '../../lib/protection/errors';
import { Button, type ButtonProps } from '../../ui/kit/Button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, useOpenedOnce } from '../../ui/kit/Dialog';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { useRefocus } from '../../ui/useRefocus';
import { useProtectionStatus } from '../protection/useProtectionStatus';
import { getBackupEncryption } from './backupEncryption';

export interface BackupExportFormProps {
  showEncryptionOption: boolean;
  onDownloaded?: () => void;
  onBusyChange?: (busy: boolean) => void;
  submitTestId?: string;
  /** The look of the button: the protection dialogs put it beside their own main button. */
  submitVariant?: ButtonProps['variant'];
}

/**
 * Saves a JSON backup and records it for the reminder: encrypted with the master password while
 * protection is on and the box stays ticked, plain otherwise.
 */
export async function exportBackup(password?: string): Promise<void> {
  const encryption = getBackupEncryption();
  if (password === undefined) return saveBackupFile();
  if (!encryption) throw new Error('Encrypted backups are unavailable');
  // A wrong password is refused before anything is built.
  await encryption.verifyPassword(password);
  return saveBackupFile(password);
}

/**
 * The backup's options, its password and its button: in the data settings and in the protection dialogs.
 * Without the encryption option the surrounding step itself says that the copy is not encrypted.
 */
export function BackupExportForm({
  showEncryptionOption,
  onDownloaded,
  onBusyChange,
  submitTestId,
  submitVariant,
}: BackupExportFormProps) {
  const { enabled, available } = useProtectionStatus();
  const [ticked, setTicked] = useState(true);
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const checkboxId = useId();
  const passwordId = useId();
  // The form is disabled while it works, which drops the focus; a failure gives it back to the
  // password field, or to the button when there is none. A saved or cancelled backup gives it back to
  // the button: inside a protection step the form stays, and the keyboard must not start from the page.
  const [passwordRef, refocusPassword] = useRefocus<HTMLInputElement>();
  const [submitRef, refocusSubmit] = useRefocus<HTMLButtonElement>();
  const canEncrypt = enabled && getBackupEncryption() !== null;
  const encrypting = showEncryptionOption && canEncrypt && ticked;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (encrypting && password.length === 0) {
      setError('Wpisz hasło');
      refocusPassword();
      return;
    }
    setBusy(true);
    onBusyChange?.(true);
    try {
      await exportBackup(encrypting ? password : undefined);
      setPassword('');
      refocusSubmit();
      onDownloaded?.();
    } catch (err) {
      if (err instanceof SaveCancelledError) {
        refocusSubmit();
        return;
      }
      if (err instanceof WrongSecretError) {
        setError('Nieprawidłowe hasło');
        setPassword('');
      } else {
        setError('Nie udało się przygotować kopii zapasowej. Spróbuj ponownie.');
      }
      if (encrypting) refocusPassword();
      else refocusSubmit();
    } finally {
      setBusy(false);
      onBusyChange?.(false);
    }
  };

  return (
    <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)} noValidate>
      {showEncryptionOption && (
        <div className="flex flex-col gap-1">
          <div className="flex items-center gap-2">
            <input
              id={checkboxId}
              type="checkbox"
              className="size-4 accent-primary"
              checked={canEncrypt && ticked}
              disabled={!canEncrypt || busy}
              onChange={(event) => setTicked(event.target.checked)}
            />
            <Label htmlFor={checkboxId}>Chroń hasłem głównym</Label>
          </div>
          {!enabled && (
            <p className="text-xs text-muted-foreground">
              {available
                ? 'Dostępne po włączeniu ochrony hasłem (Bezpieczeństwo)'
                : 'Niedostępne: ta przeglądarka nie zapisuje danych trwale'}
            </p>
          )}
        </div>
      )}
      {encrypting ? (
        <div className="flex flex-col gap-1.5">
          <Label htmlFor={passwordId}>Hasło główne</Label>
          <Input
            ref={passwordRef}
            id={passwordId}
            type="password"
            autoComplete="current-password"
            value={password}
            disabled={busy}
            onChange={(event) => setPassword(event.target.value)}
          />
          <p className="text-xs text-muted-foreground">
            Kopię otworzysz tylko hasłem głównym obowiązującym teraz — także po jego późniejszej zmianie. Klucz
            odzyskiwania jej nie otworzy. Bez tego hasła kopii nie da się odzyskać.
          </p>
        </div>
      ) : (
        showEncryptionOption && (
          <p className="text-xs text-muted-foreground">Kopia nie jest szyfrowana — przechowuj ją w bezpiecznym miejscu.</p>
        )
      )}
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <Button ref={submitRef} type="submit" variant={submitVariant} disabled={busy} data-testid={submitTestId}>
        {busy ? (encrypting ? 'Szyfrowanie…' : 'Tworzenie kopii…') : 'Pobierz kopię zapasową'}
      </Button>
    </form>
  );
}

export interface BackupExportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Where the focus goes when the dialog closes; by default back to what had it before. */
  onCloseAutoFocus?: (event: Event) => void;
}

/** The backup export in a dialog; it closes after a saved backup and stays while the work runs. */
export function BackupExportDialog({ open, onOpenChange, onCloseAutoFocus }: BackupExportDialogProps) {
  const [busy, setBusy] = useState(false);
  // Also under the reminder bar of every screen, where it is closed nearly always.
  const opened = useOpenedOnce(open);
  if (!opened) return null;
  return (
    <Dialog open={open} onOpenChange={(next) => (busy ? undefined : onOpenChange(next))}>
      <DialogContent data-testid="backup-export-dialog" onCloseAutoFocus={onCloseAutoFocus}>
        <DialogHeader>
          <DialogTitle>Eksport kopii zapasowej</DialogTitle>
          <DialogDescription>Pobierz pełną kopię zapasową danych w pliku JSON.</DialogDescription>
        </DialogHeader>
        <BackupExportForm
          showEncryptionOption
          onBusyChange={setBusy}
          onDownloaded={() => onOpenChange(false)}
          submitTestId="backup-export-submit"
        />
      </DialogContent>
    </Dialog>
  );
}
