import { describe, expect, it } from 'vitest';
import { checkNewPassword, checkPassword, issuesToFieldErrors } from './passwordRules';

const SHORT = 'Hasło musi mieć co najmniej 12 znaków';
const DIFFER = 'Hasła nie są takie same';

describe('the master password rules', () => {
  it.each([
    ['12 plain characters', 'abcdefghijkl', 'abcdefghijkl', null],
    ['11 characters', 'abcdefghijk', 'abcdefghijk', { password: SHORT }],
    ['11 characters and a different repetition: both messages', 'abcdefghijk', 'abcdefghijX', { password: SHORT, repeat: DIFFER }],
    ['an emoji counts once: 11 letters and one emoji', 'abcdefghijk😀', 'abcdefghijk😀', null],
    ['10 letters and an emoji are 11', 'abcdefghij😀', 'abcdefghij😀', { password: SHORT }],
    ['Polish letters count once each', 'zażółćgęślą!', 'zażółćgęślą!', null],
    ['no trimming: a trailing blank differs', 'abcdefghijkl', 'abcdefghijkl ', { repeat: DIFFER }],
    ['12 blanks are a password', ' '.repeat(12), ' '.repeat(12), null],
    ['empty', '', '', { password: SHORT }],
  ])('%s', (_name, password, repeat, expected) => {
    expect(checkNewPassword(password, repeat)).toEqual(expected);
  });

  it('asks for an existing password only to be non-empty', () => {
    expect(checkPassword('')).toBe('Wpisz hasło');
    expect(checkPassword(' ')).toBeNull();
  });

  it('keeps the first message of each field, the field being the first element of the path', () => {
    const issues = [
      { path: ['password'], message: 'a' },
      { path: ['repeat', 0], message: 'b' },
      { path: ['password'], message: 'c' },
    ];
    expect(issuesToFieldErrors(issues)).toEqual({ password: 'a', repeat: 'b' });
  });
});
