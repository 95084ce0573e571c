import { describe, expect, it } from 'vitest';
import { formatPercentPl, formatUnits } from './format';

describe('rebalancing figures', () => {
  it.each([
    ['-0.001', '0'],
    ['-0.004', '0'],
    ['-2.345', '-2,35'],
    ['0.125', '0,13'],
    ['12.5', '12,5'],
  ])('deviation %s reads %s', (text, shown) => {
    expect(formatPercentPl(text)).toBe(shown);
  });

  it('units that round to zero carry no minus sign', () => {
    expect(formatUnits('-0.0000001')).toBe('0');
    expect(formatUnits('0.0000015')).toBe('0,000002');
  });
});
