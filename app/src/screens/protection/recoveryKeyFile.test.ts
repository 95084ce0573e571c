import { describe, expect, it } from 'vitest';
import { generateRecoveryKey, parseRecoveryKey } from '../../lib/protection/recoveryKey';
import { recoveryKeyFileText } from './recoveryKeyFile';

describe('the recovery-key file', () => {
  it('holds the grouped key on its third line and ends with a line feed', () => {
    const key = generateRecoveryKey();
    const text = recoveryKeyFileText(key);
    const lines = text.split('\n');
    expect(lines).toHaveLength(7);
    expect(text.endsWith('\n')).toBe(true);
    expect(lines[0]).toBe('Vexilor — klucz odzyskiwania');
    expect(lines[2]).toMatch(/^([0-9A-Z]{4}-){7}[0-9A-Z]{4}$/);
    expect(parseRecoveryKey(lines[2]!)).toEqual(key.bytes);
    expect(lines[4]).toBe('Ten klucz odblokowuje Twoje dane w Vexilorze, gdy zapomnisz hasła głównego.');
  });
});
