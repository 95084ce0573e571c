import type { UnlockApi } from '../../boot/startup';
import { ProtectionUnavailableError } from '../../lib/protection/errors';

export type UnlockState = 'locked' | 'damaged' | 'unsupported';
export type UnlockOutcome = 'ok' | 'wrong' | 'invalid' | 'damaged';

export interface UnlockScreenProps {
  initialState: UnlockState;
  onSubmitPassword(password: string): Promise<UnlockOutcome>;
  onSubmitRecoveryKey(key: string): Promise<UnlockOutcome>;
  onSetNewPassword(password: string): Promise<void>;
  onReset(): Promise<void>;
}

/** Password protection is not part of this build yet: a stored envelope cannot be unlocked. */
export const unlockApi: UnlockApi = {
  unlockWithPassword: () => Promise.reject(new ProtectionUnavailableError()),
  unlockWithRecoveryKey: () => Promise.reject(new ProtectionUnavailableError()),
  setPasswordAfterRecovery: () => Promise.reject(new ProtectionUnavailableError()),
};

/** Placeholder of the unlock screen: names the state the stored data is in. */
export function UnlockScreen({ initialState }: UnlockScreenProps) {
  return (
    <div data-testid="unlock-screen" data-state={initialState} className="p-6">
      Ekran odblokowania ({initialState})
    </div>
  );
}
