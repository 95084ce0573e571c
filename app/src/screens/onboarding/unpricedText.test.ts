import { describe, expect, it } from 'vitest';
import { unpricedText } from './unpricedText';

describe('the count of assets without a price in words', () => {
  it.each([
    [1, '1 aktywo bez ceny'],
    [2, '2 aktywa bez ceny'],
    [3, '3 aktywa bez ceny'],
    [4, '4 aktywa bez ceny'],
    [22, '22 aktywa bez ceny'],
    [104, '104 aktywa bez ceny'],
    [5, '5 aktywów bez ceny'],
    [11, '11 aktywów bez ceny'],
    [12, '12 aktywów bez ceny'],
    [13, '13 aktywów bez ceny'],
    [14, '14 aktywów bez ceny'],
    [21, '21 aktywów bez ceny'],
    [25, '25 aktywów bez ceny'],
    [112, '112 aktywów bez ceny'],
  ])('%i reads "%s"', (count, text) => {
    expect(unpricedText(count)).toBe(text);
  });
});
