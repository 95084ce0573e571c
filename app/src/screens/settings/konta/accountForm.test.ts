import { describe, expect, it } from 'vitest';
import { ACCOUNT_FORM_DEFAULTS, accountInputOf, changedLimits, formFromAccount, limitKindsForType } from './accountForm';

const stored = [
  { kind: 'IKE' as const, amount: '26019.00', year: 2025 },
  { kind: 'IKZE' as const, amount: '10407.6', year: 2026 },
];

describe('account form', () => {
  it('gives each type its limit inputs', () => {
    expect(limitKindsForType('IKE')).toEqual(['IKE']);
    expect(limitKindsForType('IKZE')).toEqual(['IKZE', 'IKZE_BUSINESS']);
    for (const type of ['OKI', 'REGULAR', 'CASH', 'LIABILITY'] as const) expect(limitKindsForType(type)).toEqual([]);
  });

  it.each([
    ['untyped limits send nothing', { type: 'IKZE', limits: {} }, []],
    ['a blank text sends nothing (a limit cannot be removed here)', { type: 'IKE', limits: { IKE: '  ' } }, []],
    ['the stored current-year amount, comma-written, is no change', { type: 'IKZE', limits: { IKZE: '10407,6' } }, []],
    [
      'a new amount for a kind stored only last year is sent',
      { type: 'IKE', limits: { IKE: '28260' } },
      [{ kind: 'IKE', amount: '28260' }],
    ],
    [
      'kinds of another type are ignored, order follows the type',
      { type: 'IKZE', limits: { IKE: '1', IKZE_BUSINESS: '15611,4', IKZE: '11000' } },
      [
        { kind: 'IKZE', amount: '11000' },
        { kind: 'IKZE_BUSINESS', amount: '15611,4' },
      ],
    ],
  ] as const)('%s', (_name, changes, expected) => {
    const form = { ...ACCOUNT_FORM_DEFAULTS, ...changes, limits: { ...changes.limits } };
    expect(changedLimits(form, stored, 2026)).toEqual(expected);
  });

  it('hands the OKI limit on only for an OKI account and fills an edit with a decimal comma', () => {
    const account = {
      id: 'a',
      name: 'OKI',
      institution: 'Bank',
      type: 'OKI' as const,
      currency: 'PLN',
      subPortfolioId: null,
      ikzeBusiness: 0,
      okiLimit: '120000.5',
      createdAt: 0,
      updatedAt: 0,
    };
    const form = formFromAccount(account);
    expect(form.okiLimit).toBe('120000,5');
    expect(accountInputOf(form).okiLimit).toBe('120000,5');
    expect('okiLimit' in accountInputOf({ ...form, type: 'REGULAR' })).toBe(false);
  });
});
