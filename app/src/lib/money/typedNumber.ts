import type { DecimalText } from './money';

/*
 * A number the user typed into a form field. A Polish user writes a decimal comma and may group the
 * thousands with spaces, so "1500,50", "1 500,50" and "1500.50" are the same number; a text that
 * cannot be read one way only ("1.500,50", "12,5,0", "1e5") is refused with a message rather than
 * read as something else. The value goes on as plain decimal text ("1500.50"), which the core reads.
 */

export interface TypedNumberRules {
  /** At most this many digits after the point. */
  maxDecimals?: number;
  /** A leading minus is allowed (a correction downwards). */
  allowNegative?: boolean;
  /** The example in the message for a text that is no number. */
  example?: string;
  /** The field's own message for a text that is no number, in place of the one with the example. */
  notANumber?: string;
}

export type TypedNumber = { ok: true; value: DecimalText; number: number } | { ok: false; message: string };

/**
 * Amounts, prices and quantities are stored as double-precision numbers: above this a whole number
 * no longer keeps its last digit, so a larger one is refused before it reaches the core.
 */
export const TYPED_NUMBER_MAX = Number.MAX_SAFE_INTEGER;
/** No amount, price, quantity or rate needs more digits; the core refuses much longer numerals. */
const MAX_DIGITS = 30;

export const TYPED_NUMBER_TEXTS = {
  NOT_A_NUMBER: 'Podaj liczbę, np. {example}',
  DEFAULT_EXAMPLE: '1500,50',
  NEGATIVE: 'Liczba nie może być ujemna',
  TOO_LARGE: 'Liczba jest za duża',
  TOO_MANY_DIGITS: 'Liczba ma za dużo cyfr',
} as const;

/** The usual fields: money to the grosz; prices and quantities as finely as the user has them. */
export const AMOUNT_RULES: TypedNumberRules = { maxDecimals: 2, example: '1500,50' };
export const PRICE_RULES: TypedNumberRules = { example: '150,25' };
export const QUANTITY_RULES: TypedNumberRules = { example: '1,5' };

/** "Maksymalnie 2 miejsca po przecinku"; five and more take "miejsc". */
export const maxDecimalsMessage = (places: number): string =>
  `Maksymalnie ${places} ${places < 5 ? 'miejsca' : 'miejsc'} po przecinku`;

// Digits with at most one decimal separator; "1500," is a number being typed and reads as 1500.
const NUMERAL = /^(-?)(\d*)(?:[.,](\d*))?$/;

/** Reads a typed number; an empty text is no number (a required field says so on its own). */
export function readTypedNumber(text: string, rules: TypedNumberRules = {}): TypedNumber {
  const notANumber = {
    ok: false as const,
    message:
      rules.notANumber ?? TYPED_NUMBER_TEXTS.NOT_A_NUMBER.replace('{example}', rules.example ?? TYPED_NUMBER_TEXTS.DEFAULT_EXAMPLE),
  };
  // Every kind of space groups digits: the plain one typed, and the no-break ones of pasted amounts.
  // A leading minus sign (U+2212), which typeset statements and documents write, is the hyphen's minus.
  const compact = text.replace(/\s/g, '').replace(/^\u2212/, '-');
  const match = NUMERAL.exec(compact);
  if (!match) return notANumber;
  const [, minus = '', whole = '', fraction = ''] = match;
  if (whole === '' && fraction === '') return notANumber;
  if (minus && !rules.allowNegative) return { ok: false, message: TYPED_NUMBER_TEXTS.NEGATIVE };
  if (rules.maxDecimals !== undefined && fraction.length > rules.maxDecimals)
    return { ok: false, message: maxDecimalsMessage(rules.maxDecimals) };
  const significant = whole.replace(/^0+/, '');
  // A whole part of more digits than the largest storable number has is too large, however long.
  if (significant.length > String(TYPED_NUMBER_MAX).length) return { ok: false, message: TYPED_NUMBER_TEXTS.TOO_LARGE };
  if (significant.length + fraction.length > MAX_DIGITS) return { ok: false, message: TYPED_NUMBER_TEXTS.TOO_MANY_DIGITS };
  const value = `${minus}${whole || '0'}${fraction ? `.${fraction}` : ''}`;
  const number = Number(value);
  if (!Number.isFinite(number) || Math.abs(number) > TYPED_NUMBER_MAX) return { ok: false, message: TYPED_NUMBER_TEXTS.TOO_LARGE };
  return { ok: true, value, number };
}

/** The message a field shows under it: none while it is empty or holds a number. */
export function typedNumberMessage(text: string, rules?: TypedNumberRules): string | null {
  if (text.trim() === '') return null;
  const read = readTypedNumber(text, rules);
  return read.ok ? null : read.message;
}

/** The text as plain decimal text when it reads as a number; otherwise as typed, for the core to refuse. */
export function plainTypedNumber(text: string, rules?: TypedNumberRules): string {
  const read = readTypedNumber(text, rules);
  return read.ok ? read.value : text;
}

/** Every field that is not empty holds a number: a form saves nothing while one shows its message. */
export const typedNumbersRead = (...fields: readonly (readonly [string, TypedNumberRules?])[]): boolean =>
  fields.every(([text, rules]) => typedNumberMessage(text, rules) === null);

const PLAIN = new Intl.NumberFormat('en-US', { useGrouping: false, maximumFractionDigits: 20 });

/**
 * A stored number as a field shows it for editing: plain digits with a point. `String` would write a
 * very small or very large one with an exponent ("1e-7"), which the field then refuses as no number.
 */
export const numberAsTyped = (value: number | string): string => PLAIN.format(Number(value));
