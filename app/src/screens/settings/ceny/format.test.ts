import { describe, expect, it } from 'vitest';
import { plDate, plDateTime } from './format';

describe('dates on the price-source screens', () => {
  // A restored backup or an older image can hold a time no date can show: the screen still draws.
  it.each([
    ['a moment', Date.UTC(2026, 0, 5, 12, 30), /^\d{1,2}\.01\.2026, \d{2}:\d{2}$/],
    ['past the last moment a date holds', 8.64e15 + 1, /^—$/],
    ['before the first one', -8.64e15 - 1, /^—$/],
    ['not a number', Number.NaN, /^—$/],
  ])('%s', (_, ms, shown) => {
    expect(plDateTime(ms)).toMatch(shown);
  });

  it('writes a day as dd.mm.yyyy and leaves another text as it is', () => {
    expect(plDate('2026-01-05')).toBe('05.01.2026');
    expect(plDate('2026-1-5')).toBe('2026-1-5');
  });
});
