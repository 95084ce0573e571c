import { beforeAll, describe, expect, it } from 'vitest';
import { freshModules, MemoryStorage } from '../../../tests/helpers';

let money: typeof import('./money');

beforeAll(async () => {
  const { client } = await freshModules(new MemoryStorage());
  await client.loadCore();
  money = await import('./money');
});

describe('Money', () => {
  it('is a value: operations answer new values, and doubles cross at their shortest form', () => {
    const { Money } = money;
    const a = Money.fromNumber(0.1, 'pln ');
    const sum = a.add(Money.fromNumber(0.2, 'PLN'));
    expect([a.getAmount(), a.getCurrency(), sum.getAmount()]).toEqual(['0.1', 'PLN', '0.3']);
    expect(Money.fromNumber(10, 'PLN').divide(3).toString()).toBe('3.3333333333333333333 PLN');
    expect(Money.fromNumber(-2.5, 'PLN').toFormatted(0)).toBe('-3 PLN');
    expect(Money.fromString('2.005', 'PLN').toFormatted()).toBe('2.01 PLN');
    expect(Money.fromNumber(-0.01, 'PLN').abs().isPositive()).toBe(true);
    expect(Money.zero('PLN').isPositive()).toBe(false);

    const tiny = Money.fromString('0.00000001', 'EUR');
    expect(JSON.stringify({ tiny })).toBe('{"tiny":{"amount":"1e-8","currency":"EUR"}}');
    const back = Money.fromJSON(JSON.parse(JSON.stringify(tiny)));
    expect(Money.isValid(back) && back.equals(tiny)).toBe(true);
    expect(Money.isValid({ amount: '1', currency: 'PLN' })).toBe(false);
  });

  it.each([
    [() => money.Money.fromNumber(Number.NaN, 'PLN'), 'Amount must be a finite number'],
    [() => money.Money.fromNumber(Number.POSITIVE_INFINITY, ' '), 'Currency must be a non-empty string'],
    [() => money.Money.fromJSON({ amount: '1' } as never), 'Currency must be a non-empty string'],
    [() => money.Money.fromString('1', 'gbx'), 'Money cannot hold minor-unit currency gbx; convert with toMajorUnit first'],
    [() => money.Money.fromString('12,5', 'PLN'), '[DecimalError] Invalid argument: 12,5'],
    [
      () => money.Money.fromNumber(1, 'PLN').greaterThan(money.Money.fromNumber(1, 'EUR')),
      'Currency mismatch: PLN vs EUR. Operations require matching currencies.',
    ],
    [() => money.Money.fromNumber(1, 'USD').convertTo('PLN', Number.NaN), 'Exchange rate must be a finite non-zero number'],
  ])('fails with the English message %#', (make, message) => {
    expect(make).toThrow(message);
  });

  it('formats in the Polish currency format, and shows codes Intl does not know with the code', () => {
    const { Money } = money;
    // Polish groups thousands only from five digits on.
    expect(Money.fromString('1234.5', 'PLN').format()).toBe('1234,50\u00a0zł');
    expect(Money.fromString('12345.678', 'PLN').format()).toBe('12\u00a0345,68\u00a0zł');
    expect(Money.fromString('-0.005', 'USD').format()).toBe('-0,01\u00a0USD');
    // A sum of doubles a few units of the fourteenth place below zero is shown as the zero it is.
    expect(Money.fromString('-0.000000000000014', 'PLN').format()).toBe('0,00\u00a0zł');
    expect(Money.fromString('-0.0049', 'PLN').format()).toBe('0,00\u00a0zł');
    expect(Money.fromString('12345.5', 'USDT').format()).toBe('12\u00a0345,50 USDT');
    expect(Money.fromString('1234.5', 'EUR').format('en-US')).toBe('€1,234.50');
  });

  it('converts minor-unit quotes before they become money', () => {
    expect(money.toMajorUnit(1234, 'GBp')).toEqual({ amount: '12.34', currency: 'GBP' });
    expect(money.majorCurrencyOf('ZAc')).toBe('ZAR');
    expect(money.MINOR_UNIT_CURRENCIES).toEqual({ GBp: 'GBP', GBX: 'GBP', ZAc: 'ZAR', ILA: 'ILS' });
  });
});
