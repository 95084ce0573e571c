import { describe, expect, it } from 'vitest';
import { formatReturn, toneOf } from './format';

describe('toneOf', () => {
  // The colour follows the figure as shown: a value that reads as a hundredth of a per cent either way
  // is coloured by its sign; one that reads as 0,00% is neutral.
  it.each([
    ['0.00005', '+0,01%', 'positive'],
    ['-0.00005', '-0,01%', 'negative'],
    ['0.0000499', '0,00%', 'neutral'],
    ['-0.0000499', '0,00%', 'neutral'],
    ['0', '0,00%', 'neutral'],
  ])('%s reads %s and is %s', (value, shown, tone) => {
    expect(formatReturn(value).replace(/\s/g, '')).toBe(shown);
    expect(toneOf(value)).toBe(tone);
  });
});
