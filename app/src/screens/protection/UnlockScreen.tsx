import { type FormEvent, useState } from 'react';
import type { UnlockApi } from '../../boot/startup';
import { setPasswordAfterRecovery, unlockWithPassword, unlockWithRecoveryKey } from '../../lib/db/protection';
import { Button } from '../../ui/kit/Button';
import { Input } from '../../ui/kit/Input';

export type UnlockState = 'locked' | 'damaged' | 'unsupported';
export type UnlockOutcome = 'ok' | 'wrong' | 'invalid' | 'damaged';

export interface UnlockScreenProps {
  initialState: UnlockState;
  onSubmitPassword(password: string): Promise<UnlockOutcome>;
  onSubmitRecoveryKey(key: string): Promise<UnlockOutcome>;
  onSetNewPassword(password: string): Promise<void>;
  onReset(): Promise<void>;
}

export const unlockApi: UnlockApi = { unlockWithPassword, unlockWithRecoveryKey, setPasswordAfterRecovery };

const WRONG_PASSWORD = 'Nieprawidłowe hasło';
const UNEXPECTED = 'Coś poszło nie tak. Odśwież stronę i spróbuj ponownie.';

/**
 * The unlock screen in its smallest form: the master password for a protected image, and the state
 * of one that cannot be read. The recovery key, the new password and the reset come with the full screen.
 */
export function UnlockScreen({ initialState, onSubmitPassword }: UnlockScreenProps) {
  const [state, setState] = useState<UnlockState>(initialState);
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const outcome = await onSubmitPassword(password);
      if (outcome === 'damaged') setState('damaged');
      if (outcome === 'wrong') {
        setError(WRONG_PASSWORD);
        setPassword('');
      }
    } catch {
      setError(UNEXPECTED);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div data-testid="unlock-screen" data-state={state} className="mx-auto max-w-sm p-6">
      <h1 className="mb-4 text-lg font-semibold">Vexilor jest chroniony hasłem</h1>
      {state === 'locked' ? (
        <form onSubmit={(e) => void submit(e)} className="flex flex-col gap-3">
          <label htmlFor="unlock-password">Hasło główne</label>
          <Input
            id="unlock-password"
            type="password"
            autoComplete="current-password"
            autoFocus
            data-testid="unlock-password-input"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          {error && (
            <p role="alert" data-testid="unlock-error" className="text-destructive text-sm">
              {error}
            </p>
          )}
          <Button type="submit" data-testid="unlock-submit-btn" disabled={busy || password === ''}>
            {busy ? 'Odblokowywanie…' : 'Odblokuj'}
          </Button>
        </form>
      ) : (
        <p>Ekran odblokowania ({state})</p>
      )}
    </div>
  );
}
