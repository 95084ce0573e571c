import { expect, it } from 'vitest';
import { fixed2, formatMoney, isNegative, plainDecimal, utcDayOf } from './format';

it('shows an amount that rounds to nothing as 0,00 without a minus, and not as a loss', () => {
  const cases: [string, string, boolean][] = [
    ['-0.000000000000014', '0,00\u00a0zł', false],
    ['-0.0049', '0,00\u00a0zł', false],
    ['-0.005', '-0,01\u00a0zł', true],
    ['-12.3', '-12,30\u00a0zł', true],
    ['0', '0,00\u00a0zł', false],
  ];
  for (const [amount, shown, negative] of cases) {
    expect([formatMoney({ amount, currency: 'PLN' }), isNegative({ amount, currency: 'PLN' })]).toEqual([shown, negative]);
  }
  expect(formatMoney({ amount: '-0.000000000000014', currency: 'USDT' })).toBe('0,00 USDT');
});

it('writes a plain two-decimal number rounded half up, as the Polish amounts are, with no minus on nothing', () => {
  const cases: [string | number | null, string][] = [
    ['1.005', '1.01'],
    ['1.255', '1.26'],
    ['-1.005', '-1.01'],
    [-0.000000000000014, '0.00'],
    ['1234.5', '1234.50'],
    [null, '—'],
  ];
  expect(cases.map(([value]) => fixed2(value))).toEqual(cases.map(([, shown]) => shown));
});

it('writes a quantity as stored in plain digits, also where the exact text takes an exponent', () => {
  const cases: [string, string][] = [
    ['1e-8', '0.00000001'],
    ['-2.5e-7', '-0.00000025'],
    ['1.234e-7', '0.0000001234'],
    ['1e+21', '1000000000000000000000'],
    ['1.5e+22', '15000000000000000000000'],
    ['0.1234565', '0.1234565'],
    ['15', '15'],
    ['-3', '-3'],
  ];
  expect(cases.map(([text]) => plainDecimal(text))).toEqual(cases.map(([, shown]) => shown));
});

it('reads a stored instant as its UTC day only within the years a day can be written in', () => {
  const cases: [number, string | null][] = [
    [Date.parse('2024-01-05T23:30:00Z'), '2024-01-05'],
    [Date.parse('9999-12-31T23:59:59Z'), '9999-12-31'],
    [Date.parse('0000-01-01T00:00:00Z'), '0000-01-01'],
    [Date.parse('+010000-01-01T00:00:00Z'), null],
    [Date.parse('-000001-12-31T00:00:00Z'), null],
    [Number.NaN, null],
    [8.64e15 + 1, null],
  ];
  for (const [ms, day] of cases) expect(utcDayOf(ms)).toBe(day);
});
