import { describe, expect, it } from 'vitest';
import { formatQuantity, formatUtcDay, pluralPayments } from './format';

describe('dividend page formats', () => {
  it.each([
    [1, '1 wypłata'],
    [2, '2 wypłaty'],
    [4, '4 wypłaty'],
    [5, '5 wypłat'],
    [12, '12 wypłat'],
    [14, '14 wypłat'],
    [22, '22 wypłaty'],
    [0, '0 wypłat'],
    [111, '111 wypłat'],
  ])('counts %i payments as %s', (n, text) => {
    expect(pluralPayments(n)).toBe(text);
  });

  it('shows a day as it is, in every zone, and quantities with at most six decimals', () => {
    expect(formatUtcDay('2026-01-05')).toBe('5.01.2026');
    expect(formatUtcDay('not a day')).toBe('not a day');
    expect(formatQuantity('1234.1234567')).toBe('1234,123457');
    expect(formatQuantity('10')).toBe('10');
  });
});
