import { describe, expect, it } from 'vitest';
import { NetWorthEngine } from './netWorthEngine';

describe('NetWorthEngine rates', () => {
  // A damaged cache row converts nothing on the screens either, as the core leaves it out of the figures.
  it.each([0, -4.25, Number.NaN, Number.POSITIVE_INFINITY])('a stored rate of %s counts as none', (rate) => {
    const engine = new NetWorthEngine();
    engine.setExchangeRate('EUR', rate, 1);
    expect(engine.getExchangeRate('EUR')).toBeNull();
    expect(engine.convertToBase({ amount: '10', currency: 'EUR' })).toBeNull();
  });
});
