import { type FormEvent, useState } from 'react';
import { saveBackupFile } from '../../lib/backup/backup';
import { SaveCancelledError } from '../../lib/platform/platform';
import { WrongSecretError } from '../../lib/protection/errors';
import { encryptBackupWithMasterPassword } from '../../lib/protection/masterBackup';
import { checkPassword } from '../../lib/protection/passwordRules';
import { Button } from '../../ui/kit/Button';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { ErrorLine } from './formParts';
import { useProtectionStatus } from './useProtectionStatus';

export interface ProtectionBackupFormProps {
  showEncryptionOption: boolean;
  onDownloaded(): void;
  onBusyChange?(busy: boolean): void;
  submitTestId?: string;
}

/**
 * The backup form of the protection dialogs: a plain backup, or one encrypted with the master
 * password while protection is on (the box is ticked by default). Its props are those of the data
 * settings' backup form.
 */
export function ProtectionBackupForm({ showEncryptionOption, onDownloaded, onBusyChange, submitTestId }: ProtectionBackupFormProps) {
  const { enabled, available } = useProtectionStatus();
  const [wantEncryption, setWantEncryption] = useState(true);
  const [password, setPassword] = useState('');
  const [busy, setBusyState] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const encrypting = showEncryptionOption && enabled && wantEncryption;

  const setBusy = (next: boolean) => {
    setBusyState(next);
    onBusyChange?.(next);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (encrypting) {
      const problem = checkPassword(password);
      if (problem) return setError(problem);
    }
    setBusy(true);
    try {
      await saveBackupFile(encrypting ? (text) => encryptBackupWithMasterPassword(text, password) : undefined);
      setPassword('');
      onDownloaded();
    } catch (failure) {
      if (failure instanceof SaveCancelledError) return;
      if (failure instanceof WrongSecretError) {
        setError('Nieprawidłowe hasło');
        setPassword('');
      } else {
        setError('Nie udało się przygotować kopii zapasowej. Spróbuj ponownie.');
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <form onSubmit={(e) => void submit(e)} className="flex flex-col gap-3" noValidate>
      {showEncryptionOption && (
        <div className="flex flex-col gap-1">
          <label className="flex items-center gap-2 text-sm">
            <input
              type="checkbox"
              checked={enabled && wantEncryption}
              disabled={!enabled || busy}
              onChange={(e) => setWantEncryption(e.target.checked)}
            />
            Chroń hasłem głównym
          </label>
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
        <>
          <Label htmlFor="protection-backup-password">Hasło główne</Label>
          <Input
            id="protection-backup-password"
            type="password"
            autoComplete="current-password"
            disabled={busy}
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <p className="text-xs text-muted-foreground">
            Kopię otworzysz tylko hasłem głównym obowiązującym teraz — także po jego późniejszej zmianie. Klucz
            odzyskiwania jej nie otworzy. Bez tego hasła kopii nie da się odzyskać.
          </p>
        </>
      ) : (
        // Without the option the step above already says the copy is not encrypted.
        showEncryptionOption && (
          <p className="text-xs text-muted-foreground">Kopia nie jest szyfrowana — przechowuj ją w bezpiecznym miejscu.</p>
        )
      )}
      <ErrorLine error={error} />
      <Button type="submit" variant="outline" data-testid={submitTestId} disabled={busy}>
        {busy ? (encrypting ? 'Szyfrowanie…' : 'Tworzenie kopii…') : 'Pobierz kopię zapasową'}
      </Button>
    </form>
  );
}
