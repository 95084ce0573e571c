import type { RecoveryKey } from '../../lib/protection/recoveryKey';

export const RECOVERY_KEY_FILE_NAME = 'vexilor-klucz-odzyskiwania.txt';
export const RECOVERY_KEY_FILE_TYPE = 'text/plain;charset=utf-8';

/** The text of the recovery-key file: seven lines, the last one empty, so it ends with a line feed. */
export function recoveryKeyFileText(key: Pick<RecoveryKey, 'display'>): string {
  return [
    'Vexilor — klucz odzyskiwania',
    '',
    key.display,
    '',
    'Ten klucz odblokowuje Twoje dane w Vexilorze, gdy zapomnisz hasła głównego.',
    'Przechowuj go w bezpiecznym miejscu, oddzielnie od urządzenia.',
    '',
  ].join('\n');
}
