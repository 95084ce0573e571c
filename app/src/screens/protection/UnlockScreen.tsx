import { KeyRound, Lock, RotateCcw } from 'lucide-react';
import { type FormEvent, type ReactNode, useEffect, useRef, useState } from 'react';
import type { UnlockApi } from '../../boot/startup';
import { setPasswordAfterRecovery, unlockWithPassword, unlockWithRecoveryKey } from '../../lib/db/protection';
import { reloadPage } from '../../lib/platform/platform';
import { checkNewPassword } from '../../lib/protection/passwordRules';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/kit/AlertDialog';
import { Button } from '../../ui/kit/Button';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { useRefocus } from '../../ui/useRefocus';
import { dropFieldError, ErrorLine, showFieldErrors } from './formParts';

export type UnlockState = 'locked' | 'damaged' | 'unsupported';
export type UnlockResult = 'ok' | 'wrong' | 'invalid' | 'damaged';
export type UnlockOutcome = UnlockResult;
export type UnlockMode = 'password' | 'recovery' | 'new-password' | 'damaged' | 'unsupported';

export interface UnlockScreenProps {
  initialState: UnlockState;
  onSubmitPassword(password: string): Promise<UnlockResult>;
  onSubmitRecoveryKey(key: string): Promise<UnlockResult>;
  onSetNewPassword(password: string): Promise<void>;
  onReset(): Promise<void>;
}

export const unlockApi: UnlockApi = { unlockWithPassword, unlockWithRecoveryKey, setPasswordAfterRecovery };

export const UNLOCK_TEXTS = {
  TITLE: 'Vexilor jest chroniony hasłem',
  UNEXPECTED: 'Coś poszło nie tak. Odśwież stronę i spróbuj ponownie.',
  WRONG_PASSWORD: 'Nieprawidłowe hasło',
  INVALID_KEY: 'Nieprawidłowy format klucza odzyskiwania (8 grup po 4 znaki)',
  WRONG_KEY: 'Ten klucz odzyskiwania nie pasuje do danych',
  NEW_PASSWORD_FAILED: 'Nie udało się zapisać nowego hasła. Spróbuj ponownie.',
} as const;

const initialMode = (state: UnlockState): UnlockMode => (state === 'locked' ? 'password' : state);

/**
 * The full-page screen shown instead of the application when the stored data is protected, damaged
 * or newer than this version. It does no cryptography: the start-up's callbacks do, and it acts on
 * their answers. Every failure is shown here and the user can try again.
 */
export function UnlockScreen({
  initialState,
  onSubmitPassword,
  onSubmitRecoveryKey,
  onSetNewPassword,
  onReset,
}: UnlockScreenProps) {
  const [mode, setModeState] = useState<UnlockMode>(() => initialMode(initialState));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [password, setPassword] = useState('');
  const [recoveryKey, setRecoveryKey] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [resetOpen, setResetOpen] = useState(false);
  const [passwordRef, refocusPassword] = useRefocus<HTMLInputElement>();
  const [recoveryRef, refocusRecovery] = useRefocus<HTMLInputElement>();
  const [newPasswordSubmitRef, refocusNewPasswordSubmit] = useRefocus<HTMLButtonElement>();
  const newPasswordRef = useRef<HTMLInputElement>(null);
  const repeatRef = useRef<HTMLInputElement>(null);
  // Counts the switches of mode. An answer can arrive after the user has moved on to the other form
  // (the links stay usable while a slow key derivation runs): its message then belongs to a form that
  // is gone and is not shown under the one in its place.
  const modeSwitches = useRef(0);
  // An answer that finds the data damaged takes away the form whose button had the focus: the
  // explanation takes it, so the keyboard stays on the card and a screen reader reads why.
  const damagedRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (mode === 'damaged' && modeSwitches.current > 0) damagedRef.current?.focus();
  }, [mode]);

  const setMode = (next: UnlockMode) => {
    modeSwitches.current += 1;
    setModeState(next);
    setError(null);
    setPassword('');
    setRecoveryKey('');
  };

  const submitPassword = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    const asked = modeSwitches.current;
    try {
      const result = await onSubmitPassword(password);
      if (result === 'damaged') setMode('damaged');
      else if (result === 'wrong' && modeSwitches.current === asked) {
        setError(UNLOCK_TEXTS.WRONG_PASSWORD);
        setPassword('');
        // The emptied field disables the button that may have had the focus.
        refocusPassword();
      }
    } catch {
      setError(UNLOCK_TEXTS.UNEXPECTED);
      refocusPassword();
    } finally {
      setBusy(false);
    }
  };

  const submitRecoveryKey = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    const asked = modeSwitches.current;
    try {
      const result = await onSubmitRecoveryKey(recoveryKey);
      // A key that opened the data leads on to the new password even from the other form: the data is
      // open now and waits for it.
      if (result === 'ok') setMode('new-password');
      else if (result === 'damaged') setMode('damaged');
      else if (modeSwitches.current === asked) {
        setError(result === 'invalid' ? UNLOCK_TEXTS.INVALID_KEY : UNLOCK_TEXTS.WRONG_KEY);
        refocusRecovery();
      }
    } catch {
      setError(UNLOCK_TEXTS.UNEXPECTED);
      refocusRecovery();
    } finally {
      setBusy(false);
    }
  };

  const submitNewPassword = async (event: FormEvent) => {
    event.preventDefault();
    const errors = checkNewPassword(newPassword, repeat);
    if (errors) {
      showFieldErrors(errors, setFieldErrors, [
        ['password', newPasswordRef],
        ['repeat', repeatRef],
      ]);
      return;
    }
    setFieldErrors({});
    setBusy(true);
    setError(null);
    try {
      await onSetNewPassword(newPassword);
    } catch {
      setError(UNLOCK_TEXTS.NEW_PASSWORD_FAILED);
      setBusy(false);
      refocusNewPasswordSubmit();
    }
  };

  const confirmReset = async () => {
    setBusy(true);
    setError(null);
    try {
      await onReset();
    } catch {
      setError(UNLOCK_TEXTS.UNEXPECTED);
    } finally {
      setBusy(false);
      setResetOpen(false);
    }
  };

  const resetButton = (
    <Button
      type="button"
      variant="ghost"
      className="text-destructive hover:text-destructive"
      data-testid="unlock-reset-btn"
      disabled={busy}
      onClick={() => setResetOpen(true)}
    >
      <RotateCcw aria-hidden />
      Zacznij od nowa
    </Button>
  );
  const errorLine = <ErrorLine error={error} testId="unlock-error" />;

  let body: ReactNode;
  if (mode === 'password') {
    body = (
      // Each mode's form is its own, so that its field is mounted anew and takes the focus.
      <form key={mode} onSubmit={(e) => void submitPassword(e)} className="flex flex-col gap-3">
        <Label htmlFor="unlock-password">Hasło główne</Label>
        <Input
          id="unlock-password"
          ref={passwordRef}
          type="password"
          autoComplete="current-password"
          autoFocus
          data-testid="unlock-password-input"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {errorLine}
        <Button type="submit" data-testid="unlock-submit-btn" disabled={busy || password === ''}>
          <Lock aria-hidden />
          {busy ? 'Odblokowywanie…' : 'Odblokuj'}
        </Button>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <Button type="button" variant="link" className="px-0" data-testid="unlock-forgot-btn" onClick={() => setMode('recovery')}>
            Nie pamiętam hasła
          </Button>
          {resetButton}
        </div>
      </form>
    );
  } else if (mode === 'recovery') {
    body = (
      <form key={mode} onSubmit={(e) => void submitRecoveryKey(e)} className="flex flex-col gap-3">
        <Label htmlFor="unlock-recovery">Klucz odzyskiwania</Label>
        <Input
          id="unlock-recovery"
          ref={recoveryRef}
          autoComplete="off"
          autoCapitalize="characters"
          spellCheck={false}
          autoFocus
          className="font-mono"
          placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
          data-testid="unlock-recovery-input"
          value={recoveryKey}
          onChange={(e) => setRecoveryKey(e.target.value)}
        />
        {errorLine}
        <Button type="submit" data-testid="unlock-recovery-submit-btn" disabled={busy || recoveryKey === ''}>
          <KeyRound aria-hidden />
          {busy ? 'Sprawdzanie…' : 'Odzyskaj dostęp'}
        </Button>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <Button type="button" variant="link" className="px-0" onClick={() => setMode('password')}>
            Wróć do hasła
          </Button>
          {resetButton}
        </div>
      </form>
    );
  } else if (mode === 'new-password') {
    body = (
      <form key={mode} onSubmit={(e) => void submitNewPassword(e)} className="flex flex-col gap-3" noValidate>
        <p className="text-sm">Klucz odzyskiwania jest poprawny. Ustaw nowe hasło główne — stare przestanie działać.</p>
        <Label htmlFor="unlock-new-password">Nowe hasło (co najmniej 12 znaków)</Label>
        <Input
          id="unlock-new-password"
          ref={newPasswordRef}
          type="password"
          autoComplete="new-password"
          autoFocus
          data-testid="unlock-new-password-input"
          error={fieldErrors.password}
          value={newPassword}
          onChange={(e) => {
            setNewPassword(e.target.value);
            dropFieldError(setFieldErrors, 'password');
          }}
        />
        <Label htmlFor="unlock-new-password-repeat">Powtórz nowe hasło</Label>
        <Input
          id="unlock-new-password-repeat"
          ref={repeatRef}
          type="password"
          autoComplete="new-password"
          data-testid="unlock-new-password-repeat-input"
          error={fieldErrors.repeat}
          value={repeat}
          onChange={(e) => {
            setRepeat(e.target.value);
            dropFieldError(setFieldErrors, 'repeat');
          }}
        />
        {errorLine}
        <Button ref={newPasswordSubmitRef} type="submit" data-testid="unlock-new-password-submit-btn" disabled={busy}>
          {busy ? 'Zapisywanie…' : 'Ustaw nowe hasło'}
        </Button>
      </form>
    );
  } else if (mode === 'damaged') {
    body = (
      <div ref={damagedRef} tabIndex={-1} data-testid="unlock-damaged" className="flex flex-col gap-3 text-sm outline-none">
        <p>Plik z danymi jest uszkodzony i nie da się go odczytać.</p>
        <p>
          Możesz zacząć od nowa, a następnie przywrócić dane z kopii zapasowej JSON (Ustawienia → Kopie i bezpieczeństwo →
          Gdzie są Twoje dane → Import).
        </p>
        {errorLine}
        <div>{resetButton}</div>
      </div>
    );
  } else {
    body = (
      <div data-testid="unlock-unsupported" className="flex flex-col gap-3 text-sm">
        <p>Dane zapisała nowsza wersja Vexilora — odśwież stronę.</p>
        <Button type="button" className="w-full" data-testid="unlock-reload-btn" onClick={() => reloadPage()}>
          Odśwież
        </Button>
      </div>
    );
  }

  return (
    <div
      data-testid="unlock-screen"
      data-state={initialState}
      data-mode={mode}
      className="flex min-h-svh items-center justify-center pt-[max(1rem,env(safe-area-inset-top))] pr-[max(1rem,env(safe-area-inset-right))] pb-[max(1rem,env(safe-area-inset-bottom))] pl-[max(1rem,env(safe-area-inset-left))]"
    >
      <div className="w-full max-w-sm rounded-xl border bg-card p-6 text-card-foreground shadow-sm">
        <h1 className="mb-4 flex items-center gap-2 text-lg font-semibold">
          <Lock className="size-5" aria-hidden />
          {UNLOCK_TEXTS.TITLE}
        </h1>
        {body}
      </div>
      <AlertDialog open={resetOpen} onOpenChange={(open) => !busy && setResetOpen(open)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Zacząć od nowa?</AlertDialogTitle>
            <AlertDialogDescription>
              Wszystkie dane Vexilora na tym urządzeniu zostaną nieodwracalnie usunięte, a ochrona hasłem wyłączona. Jeśli
              masz kopię zapasową JSON, przywróć ją potem w Ustawieniach.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel disabled={busy}>Anuluj</AlertDialogCancel>
            <Button
              type="button"
              variant="destructive"
              data-testid="unlock-reset-confirm-btn"
              disabled={busy}
              onClick={() => void confirmReset()}
            >
              {busy ? 'Usuwanie…' : 'Tak, usuń dane'}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
