import { describe, expect, it } from 'vitest';
import {
  ACCOUNT_FORM_DEFAULTS,
  accountInputOf,
  changedLimits,
  formFromAccount,
  limitKindsForType,
  limitTextsRead,
  messagesAfterChange,
} from './accountForm';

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

  describe('messages once the form changes', () => {
    const saved = {
      error: 'Podaj nazwę konta',
      fieldErrors: { name: 'Podaj nazwę konta', institution: 'Podaj nazwę instytucji' },
    };
    const valid = { ok: true as const, data: {}, limits: [] };
    const failing = (fieldErrors: Record<string, string>) => ({
      ok: false as const,
      error: Object.values(fieldErrors)[0] ?? '',
      fieldErrors,
    });
    it.each([
      ['every field valid: no message stays', saved, valid, { error: null, fieldErrors: {} }],
      [
        'the name typed: its message goes, the institution\'s becomes the general one',
        saved,
        failing({ institution: 'Podaj nazwę instytucji' }),
        { error: 'Podaj nazwę instytucji', fieldErrors: { institution: 'Podaj nazwę instytucji' } },
      ],
      [
        'a field broken only now gets no message before the save',
        { error: 'Podaj nazwę konta', fieldErrors: { name: 'Podaj nazwę konta' } },
        failing({ currency: 'Kod waluty: tylko wielkie litery' }),
        { error: null, fieldErrors: {} },
      ],
      [
        'a still invalid limit keeps its message, brought up to date',
        { error: 'Limit musi być większy od zera', fieldErrors: { IKE: 'Limit musi być większy od zera' } },
        failing({ IKE: 'Maksymalnie 2 miejsca po przecinku' }),
        { error: 'Maksymalnie 2 miejsca po przecinku', fieldErrors: { IKE: 'Maksymalnie 2 miejsca po przecinku' } },
      ],
      [
        'a failed write is no field\'s message and stays until the next save',
        { error: 'Błąd zapisu', fieldErrors: {} },
        valid,
        { error: 'Błąd zapisu', fieldErrors: {} },
      ],
    ])('%s', (_, shown, check, expected) => {
      expect(messagesAfterChange(shown, check)).toEqual(expected);
    });
  });

  it('goes to the core only when every limit field of the type holds an amount', () => {
    expect(limitTextsRead({ ...ACCOUNT_FORM_DEFAULTS, type: 'IKZE', limits: { IKZE: '1 500,50', IKZE_BUSINESS: '' } })).toBe(true);
    expect(limitTextsRead({ ...ACCOUNT_FORM_DEFAULTS, type: 'IKE', limits: { IKE: '9'.repeat(309) } })).toBe(false);
    expect(limitTextsRead({ ...ACCOUNT_FORM_DEFAULTS, type: 'OKI', okiLimit: '120 000,505' })).toBe(false);
    // A limit of a kind the type does not have is not sent, so it does not hold the save.
    expect(limitTextsRead({ ...ACCOUNT_FORM_DEFAULTS, type: 'REGULAR', okiLimit: 'abc', limits: { IKE: 'x' } })).toBe(true);
  });
});
