import { describe, expect, it } from 'vitest';
import { AMOUNT_RULES, readTypedNumber, typedNumberMessage } from './typedNumber';

const NINES_309 = '9'.repeat(309);

describe('a typed number', () => {
  it.each([
    ['1500,50', '1500.50'],
    ['1 500,50', '1500.50'],
    ['1500.50', '1500.50'],
    ['1\u00a0500,50', '1500.50'], // a pasted Polish amount groups with a no-break space
    ['1\u202f500,50', '1500.50'],
    ['  385,50 ', '385.50'],
    ['1500,', '1500'],
    [',5', '0.5'],
    ['007', '007'],
    ['9007199254740991', '9007199254740991'],
  ])('%j reads as %s', (text, value) => {
    expect(readTypedNumber(text)).toMatchObject({ ok: true, value });
  });

  it.each([
    ['1.500,50', 'Podaj liczbę, np. 1500,50'],
    ['1,500.50', 'Podaj liczbę, np. 1500,50'],
    ['12,5,0', 'Podaj liczbę, np. 1500,50'],
    ['1e5', 'Podaj liczbę, np. 1500,50'],
    ['Infinity', 'Podaj liczbę, np. 1500,50'],
    ['6,5 szt', 'Podaj liczbę, np. 1500,50'],
    [',', 'Podaj liczbę, np. 1500,50'],
    ['-5', 'Liczba nie może być ujemna'],
    ['\u22125', 'Liczba nie może być ujemna'], // the typographic minus sign of a pasted amount
    [NINES_309, 'Liczba jest za duża'],
    ['9007199254740993', 'Liczba jest za duża'],
    [`0,${'1'.repeat(40)}`, 'Liczba ma za dużo cyfr'],
  ])('%j is refused: %s', (text, message) => {
    expect(readTypedNumber(text)).toEqual({ ok: false, message });
  });

  it('follows the rules of its field', () => {
    expect(readTypedNumber('-2,5', { allowNegative: true })).toMatchObject({ ok: true, value: '-2.5' });
    expect(readTypedNumber('\u22122,5', { allowNegative: true })).toMatchObject({ ok: true, value: '-2.5' });
    expect(readTypedNumber('1500,505', AMOUNT_RULES)).toEqual({ ok: false, message: 'Maksymalnie 2 miejsca po przecinku' });
    expect(readTypedNumber('1,1234567', { maxDecimals: 6 })).toEqual({ ok: false, message: 'Maksymalnie 6 miejsc po przecinku' });
    expect(readTypedNumber('abc', { example: '12,50' })).toEqual({ ok: false, message: 'Podaj liczbę, np. 12,50' });
  });

  it('names nothing under an empty field, which the form asks for on its own', () => {
    expect([typedNumberMessage(''), typedNumberMessage('  '), typedNumberMessage('12,5')]).toEqual([null, null, null]);
    expect(typedNumberMessage('12 zł')).toBe('Podaj liczbę, np. 1500,50');
  });
});
