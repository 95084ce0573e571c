import { Copy, Download } from 'lucide-react';
import { type FormEvent, useCallback, useRef, useState } from 'react';
import { changePassword, disableProtection, enableProtection } from '../../lib/db/protection';
import { ignoreSaveCancel, platform } from '../../lib/platform/platform';
import { WrongSecretError } from '../../lib/protection/errors';
import { checkNewPassword, checkPassword } from '../../lib/protection/passwordRules';
import { type RecoveryKey, generateRecoveryKey } from '../../lib/protection/recoveryKey';
import { Button } from '../../ui/kit/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/kit/Dialog';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { BackupFirstStep } from './BackupFirstStep';
import { useRefocus } from '../../ui/useRefocus';
import { dropFieldError, ErrorLine, showFieldErrors } from './formParts';
import { RECOVERY_KEY_FILE_NAME, RECOVERY_KEY_FILE_TYPE, recoveryKeyFileText } from './recoveryKeyFile';

export type EnableProtectionStep = 'backup' | 'password' | 'recovery' | 'done';

export const ENABLE_PROTECTION_STEPS: readonly { step: EnableProtectionStep; caption: string }[] = [
  { step: 'backup', caption: 'Krok 1 z 3: kopia zapasowa' },
  { step: 'password', caption: 'Krok 2 z 3: hasło główne' },
  { step: 'recovery', caption: 'Krok 3 z 3: klucz odzyskiwania' },
  { step: 'done', caption: 'Gotowe' },
];

const captionOf = (step: EnableProtectionStep) => ENABLE_PROTECTION_STEPS.find((s) => s.step === step)?.caption ?? '';

export interface ProtectionDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** Where the focus goes when the dialog closes, for a caller whose opening control may be gone by then. */
  onCloseAutoFocus?(event: Event): void;
}

/** A form inside a protection dialog: it reports when it is busy, and may close the dialog. */
interface FormProps {
  onBusyChange(busy: boolean): void;
  onClose(): void;
}

/** A dialog that ignores requests to close while its form is busy; its form starts afresh at every opening. */
function useGuardedDialog(onOpenChange: (open: boolean) => void) {
  const [busy, setBusy] = useState(false);
  const requestOpenChange = useCallback(
    (next: boolean) => {
      if (!next && busy) return;
      if (!next) setBusy(false);
      onOpenChange(next);
    },
    [busy, onOpenChange],
  );
  const close = useCallback(() => {
    setBusy(false);
    onOpenChange(false);
  }, [onOpenChange]);
  return { busy, setBusy, requestOpenChange, close };
}

function NextButton({ disabled, onClick, type = 'button' }: { disabled?: boolean; onClick?(): void; type?: 'button' | 'submit' }) {
  return (
    <Button type={type} data-testid="protection-next-btn" disabled={disabled} onClick={onClick}>
      Dalej
    </Button>
  );
}

export function EnableProtectionDialog({ open, onOpenChange, onCloseAutoFocus }: ProtectionDialogProps) {
  const guard = useGuardedDialog(onOpenChange);
  const [step, setStep] = useState<EnableProtectionStep>('backup');
  const requestOpenChange = (next: boolean) => {
    guard.requestOpenChange(next);
    if (!next && !guard.busy) setStep('backup');
  };
  return (
    <Dialog open={open} onOpenChange={requestOpenChange}>
      <DialogContent data-testid="enable-protection-dialog" onCloseAutoFocus={onCloseAutoFocus} className="sm:max-w-lg" showCloseButton={!guard.busy}>
        <DialogHeader>
          <DialogTitle>Włącz ochronę hasłem</DialogTitle>
          <DialogDescription>{captionOf(step)}</DialogDescription>
        </DialogHeader>
        {open && (
          <EnableProtectionWizard
            step={step}
            onStepChange={setStep}
            onBusyChange={guard.setBusy}
            onClose={() => requestOpenChange(false)}
          />
        )}
      </DialogContent>
    </Dialog>
  );
}

/**
 * Switching protection on: a backup first, then the master password, then the recovery key, shown
 * once. Nothing is stored before "Włącz ochronę" succeeds; the wizard never goes back a step.
 */
export function EnableProtectionWizard({
  step,
  onStepChange,
  onBusyChange,
  onClose,
}: FormProps & { step: EnableProtectionStep; onStepChange(step: EnableProtectionStep): void }) {
  const [ready, setReady] = useState(false);
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [recoveryKey, setRecoveryKey] = useState<RecoveryKey | null>(null);
  const [copied, setCopied] = useState(false);
  const [keySaved, setKeySaved] = useState(false);
  const [busy, setBusyState] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The button is disabled while the switch is written; after a failure it takes the focus back.
  const [enableRef, refocusEnable] = useRefocus<HTMLButtonElement>();
  const passwordRef = useRef<HTMLInputElement>(null);
  const repeatRef = useRef<HTMLInputElement>(null);

  const setBusy = (next: boolean) => {
    setBusyState(next);
    onBusyChange(next);
  };

  const submitPassword = (event: FormEvent) => {
    event.preventDefault();
    const errors = checkNewPassword(password, repeat);
    if (errors) {
      return showFieldErrors(errors, setFieldErrors, [
        ['password', passwordRef],
        ['repeat', repeatRef],
      ]);
    }
    setFieldErrors({});
    setRecoveryKey(generateRecoveryKey());
    onStepChange('recovery');
  };

  const copyKey = async () => {
    if (!recoveryKey) return;
    setError(null);
    try {
      await navigator.clipboard.writeText(recoveryKey.display);
      setCopied(true);
    } catch {
      setError('Nie udało się skopiować — przepisz klucz ręcznie lub pobierz plik .txt.');
    }
  };

  const downloadKey = async () => {
    if (!recoveryKey) return;
    setError(null);
    try {
      await ignoreSaveCancel(
        platform.saveFile(RECOVERY_KEY_FILE_NAME, recoveryKeyFileText(recoveryKey), RECOVERY_KEY_FILE_TYPE),
      );
    } catch {
      setError('Nie udało się pobrać pliku — skopiuj lub przepisz klucz ręcznie.');
    }
  };

  const enable = async () => {
    if (!recoveryKey) return;
    setBusy(true);
    setError(null);
    try {
      await enableProtection({ password, recoveryKey: recoveryKey.bytes });
      setPassword('');
      setRepeat('');
      setRecoveryKey(null);
      onStepChange('done');
    } catch {
      setError('Nie udało się włączyć ochrony. Dane pozostały bez zmian — spróbuj ponownie.');
      refocusEnable();
    } finally {
      setBusy(false);
    }
  };

  if (step === 'backup') {
    return (
      <>
        <BackupFirstStep allowEncryption={false} onReadyChange={setReady} onBusyChange={onBusyChange} />
        <DialogFooter>
          <NextButton disabled={!ready} onClick={() => onStepChange('password')} />
        </DialogFooter>
      </>
    );
  }

  if (step === 'password') {
    return (
      <form onSubmit={submitPassword} className="flex flex-col gap-3" noValidate>
        <Label htmlFor="enable-password">Hasło główne (co najmniej 12 znaków)</Label>
        <Input
          id="enable-password"
          ref={passwordRef}
          type="password"
          autoComplete="new-password"
          autoFocus
          error={fieldErrors.password}
          value={password}
          onChange={(e) => {
            setPassword(e.target.value);
            dropFieldError(setFieldErrors, 'password');
          }}
        />
        <p className="text-xs text-muted-foreground">Użyj kilku słów; zapamiętaj je lub zapisz w menedżerze haseł.</p>
        <Label htmlFor="enable-password-repeat">Powtórz hasło</Label>
        <Input
          id="enable-password-repeat"
          ref={repeatRef}
          type="password"
          autoComplete="new-password"
          error={fieldErrors.repeat}
          value={repeat}
          onChange={(e) => {
            setRepeat(e.target.value);
            dropFieldError(setFieldErrors, 'repeat');
          }}
        />
        <DialogFooter>
          <NextButton type="submit" />
        </DialogFooter>
      </form>
    );
  }

  if (step === 'recovery' && recoveryKey) {
    return (
      <div className="flex flex-col gap-3 text-sm">
        <p>Jeśli zapomnisz hasła, tylko ten klucz pozwoli odzyskać dane. Zapisz go poza tym urządzeniem.</p>
        <p
          data-testid="recovery-key-display"
          className="rounded-md border bg-muted px-3 py-3 text-center font-mono text-base tracking-wide break-all select-all"
        >
          {recoveryKey.display}
        </p>
        <div className="flex flex-wrap gap-2">
          <Button type="button" variant="outline" disabled={busy} onClick={() => void copyKey()}>
            <Copy aria-hidden />
            {copied ? 'Skopiowano' : 'Kopiuj'}
          </Button>
          <Button type="button" variant="outline" disabled={busy} onClick={() => void downloadKey()}>
            <Download aria-hidden />
            Pobierz .txt
          </Button>
        </div>
        <p className="font-medium text-destructive">Bez hasła i klucza odzyskiwania danych nie da się odzyskać.</p>
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={keySaved} disabled={busy} onChange={(e) => setKeySaved(e.target.checked)} />
          Zapisałem klucz odzyskiwania w bezpiecznym miejscu
        </label>
        <ErrorLine error={error} />
        <DialogFooter>
          <Button
            ref={enableRef}
            type="button"
            data-testid="enable-protection-submit-btn"
            disabled={!keySaved || busy}
            onClick={() => void enable()}
          >
            {busy ? 'Szyfrowanie…' : 'Włącz ochronę'}
          </Button>
        </DialogFooter>
      </div>
    );
  }

  return (
    <div className="flex flex-col gap-3 text-sm" data-testid="enable-protection-done">
      <p>Ochrona hasłem jest włączona. Przy następnym otwarciu Vexilor poprosi o hasło główne.</p>
      <p>
        Kopia pobrana przed włączeniem ochrony nie jest szyfrowana — usuń ją i wyeksportuj kopię chronioną hasłem
        (Ustawienia → Kopie i bezpieczeństwo → Gdzie są Twoje dane).
      </p>
      <DialogFooter>
        <Button type="button" onClick={onClose}>
          Zamknij
        </Button>
      </DialogFooter>
    </div>
  );
}

export function DisableProtectionDialog({ open, onOpenChange, onCloseAutoFocus }: ProtectionDialogProps) {
  const guard = useGuardedDialog(onOpenChange);
  return (
    <Dialog open={open} onOpenChange={guard.requestOpenChange}>
      <DialogContent data-testid="disable-protection-dialog" onCloseAutoFocus={onCloseAutoFocus} className="sm:max-w-lg" showCloseButton={!guard.busy}>
        <DialogHeader>
          <DialogTitle>Wyłącz ochronę hasłem</DialogTitle>
          <DialogDescription>Dane na tym urządzeniu zostaną zapisane bez szyfrowania.</DialogDescription>
        </DialogHeader>
        {open && <DisableProtectionForm onBusyChange={guard.setBusy} onClose={guard.close} />}
      </DialogContent>
    </Dialog>
  );
}

/** Switching protection off: a backup first (it may be encrypted), then the master password. */
export function DisableProtectionForm({ onBusyChange, onClose }: FormProps) {
  const [step, setStep] = useState<'backup' | 'password'>('backup');
  const [ready, setReady] = useState(false);
  const [password, setPassword] = useState('');
  const [busy, setBusyState] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fieldRef, refocusField] = useRefocus<HTMLInputElement>();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = checkPassword(password);
    if (problem) return setError(problem);
    setError(null);
    setBusyState(true);
    onBusyChange(true);
    try {
      await disableProtection(password);
      onClose();
    } catch (failure) {
      setError(
        failure instanceof WrongSecretError
          ? 'Nieprawidłowe hasło'
          : 'Nie udało się wyłączyć ochrony. Dane pozostały zaszyfrowane — spróbuj ponownie.',
      );
      setPassword('');
      refocusField();
    } finally {
      setBusyState(false);
      onBusyChange(false);
    }
  };

  if (step === 'backup') {
    return (
      <>
        <BackupFirstStep allowEncryption onReadyChange={setReady} onBusyChange={onBusyChange} />
        <DialogFooter>
          <NextButton disabled={!ready} onClick={() => setStep('password')} />
        </DialogFooter>
      </>
    );
  }
  return (
    <form onSubmit={(e) => void submit(e)} className="flex flex-col gap-3" noValidate>
      <Label htmlFor="disable-password">Hasło główne</Label>
      <Input
        id="disable-password"
        ref={fieldRef}
        type="password"
        autoComplete="current-password"
        autoFocus
        disabled={busy}
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
      <ErrorLine error={error} />
      <DialogFooter>
        <Button type="submit" variant="destructive" data-testid="disable-protection-submit-btn" disabled={busy || password === ''}>
          {busy ? 'Odszyfrowywanie…' : 'Wyłącz ochronę'}
        </Button>
      </DialogFooter>
    </form>
  );
}

export function ChangePasswordDialog({ open, onOpenChange, onCloseAutoFocus }: ProtectionDialogProps) {
  const guard = useGuardedDialog(onOpenChange);
  return (
    <Dialog open={open} onOpenChange={guard.requestOpenChange}>
      <DialogContent data-testid="change-password-dialog" onCloseAutoFocus={onCloseAutoFocus} showCloseButton={!guard.busy}>
        <DialogHeader>
          <DialogTitle>Zmień hasło główne</DialogTitle>
          <DialogDescription>Klucz odzyskiwania pozostaje bez zmian.</DialogDescription>
        </DialogHeader>
        {open && <ChangePasswordForm onBusyChange={guard.setBusy} onClose={guard.close} />}
      </DialogContent>
    </Dialog>
  );
}

export function ChangePasswordForm({ onBusyChange, onClose }: FormProps) {
  const [current, setCurrent] = useState('');
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [busy, setBusyState] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [currentRef, refocusCurrent] = useRefocus<HTMLInputElement>();
  const passwordRef = useRef<HTMLInputElement>(null);
  const repeatRef = useRef<HTMLInputElement>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setFieldErrors({});
    const problem = checkPassword(current);
    if (problem) return setError(problem);
    const errors = checkNewPassword(password, repeat);
    if (errors) {
      return showFieldErrors(errors, setFieldErrors, [
        ['password', passwordRef],
        ['repeat', repeatRef],
      ]);
    }
    setBusyState(true);
    onBusyChange(true);
    try {
      await changePassword(current, password);
      onClose();
    } catch (failure) {
      setError(
        failure instanceof WrongSecretError
          ? 'Nieprawidłowe obecne hasło'
          : 'Nie udało się zmienić hasła. Obecne hasło nadal działa — spróbuj ponownie.',
      );
      setCurrent('');
      refocusCurrent();
    } finally {
      setBusyState(false);
      onBusyChange(false);
    }
  };

  return (
    <form onSubmit={(e) => void submit(e)} className="flex flex-col gap-3" noValidate>
      <Label htmlFor="change-current">Obecne hasło</Label>
      <Input
        id="change-current"
        ref={currentRef}
        type="password"
        autoComplete="current-password"
        autoFocus
        disabled={busy}
        value={current}
        onChange={(e) => setCurrent(e.target.value)}
      />
      <Label htmlFor="change-new">Nowe hasło (co najmniej 12 znaków)</Label>
      <Input
        id="change-new"
        ref={passwordRef}
        type="password"
        autoComplete="new-password"
        disabled={busy}
        error={fieldErrors.password}
        value={password}
        onChange={(e) => {
          setPassword(e.target.value);
          dropFieldError(setFieldErrors, 'password');
        }}
      />
      <Label htmlFor="change-repeat">Powtórz nowe hasło</Label>
      <Input
        id="change-repeat"
        ref={repeatRef}
        type="password"
        autoComplete="new-password"
        disabled={busy}
        error={fieldErrors.repeat}
        value={repeat}
        onChange={(e) => {
          setRepeat(e.target.value);
          dropFieldError(setFieldErrors, 'repeat');
        }}
      />
      <ErrorLine error={error} />
      <DialogFooter>
        <Button type="submit" data-testid="change-password-submit-btn" disabled={busy || current === ''}>
          {busy ? 'Zapisywanie…' : 'Zmień hasło'}
        </Button>
      </DialogFooter>
    </form>
  );
}
