import { describe, expect, it } from 'vitest';
import { formatQuantity, formatUtcDay } from './format';

describe('dividend page formats', () => {
  it('shows a day as it is, in every zone, and quantities with at most six decimals', () => {
    expect(formatUtcDay('2026-01-05')).toBe('5.01.2026');
    expect(formatUtcDay('not a day')).toBe('not a day');
    expect(formatQuantity('1234.1234567')).toBe('1234,123457');
    expect(formatQuantity('10')).toBe('10');
  });
});
