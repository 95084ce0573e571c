import { getLoadedCore } from '../../core/client';
import type { CoreArgsParam, CoreResult, PlainOp } from '../../core/ops';
import { CORE_VOCABULARY } from '../../core/vocabulary';

/** A decimal in its exact text form (plain, or exponent form for very small and very large values). */
export type DecimalText = string;

export interface MoneyJSON {
  amount: DecimalText;
  currency: string;
}

/** A plain number for multiply, divide and rates: a double or a decimal numeral; never a `Money`. */
export type Factor = number | DecimalText;

export interface MoneyFacts {
  text: string;
  formatted: string;
  number: number;
  isZero: boolean;
  isNegative: boolean;
  isPositive: boolean;
  abs: MoneyJSON;
}

const call = <K extends PlainOp>(operation: K, ...args: CoreArgsParam<K>): CoreResult<K> =>
  getLoadedCore().call(operation, ...args);

// A double crosses as JSON (its shortest round-trip text); infinities and NaN, which JSON cannot
// carry, cross as text so the core reports them as not finite.
const plain = (value: Factor): Factor => (typeof value === 'number' && !Number.isFinite(value) ? String(value) : value);
const code = (currency: unknown): string => (typeof currency === 'string' ? currency : '');

const TWO_PLACES = { minimumFractionDigits: 2, maximumFractionDigits: 2, signDisplay: 'negative' } as const;
// Formatters built once per locale and code: building one takes far longer than using it, and a report
// writes hundreds of amounts in one render. A code with no currency format is remembered as null; the
// codes come from stored rows, so damaged data empties the cache rather than grow it without end.
const CURRENCY_FORMATS = new Map<string, Intl.NumberFormat | null>();
const PLAIN_FORMATS = new Map<string, Intl.NumberFormat>();
const MAX_FORMATS = 256;

function currencyFormat(locale: string, currency: string): Intl.NumberFormat | null {
  const key = `${locale}\u0000${currency}`;
  let format = CURRENCY_FORMATS.get(key);
  if (format !== undefined) return format;
  try {
    format = new Intl.NumberFormat(locale, { ...TWO_PLACES, style: 'currency', currency });
  } catch (error) {
    if (!(error instanceof RangeError)) throw error;
    format = null;
  }
  if (CURRENCY_FORMATS.size >= MAX_FORMATS) CURRENCY_FORMATS.clear();
  CURRENCY_FORMATS.set(key, format);
  return format;
}

function plainFormat(locale: string): Intl.NumberFormat {
  let format = PLAIN_FORMATS.get(locale);
  if (!format) {
    format = new Intl.NumberFormat(locale, TWO_PLACES);
    if (PLAIN_FORMATS.size >= MAX_FORMATS) PLAIN_FORMATS.clear();
    PLAIN_FORMATS.set(locale, format);
  }
  return format;
}

/**
 * `value` in `currency` with two decimals in the locale's currency format ("1 234,56 zł"). Codes that are
 * not three letters (a crypto quote such as USDT) have no currency format: the amount is still shown,
 * followed by its code, rather than breaking the screen. No minus on an amount that rounds to nothing.
 */
export function formatAmount(value: number, currency: string, locale = 'pl-PL'): string {
  const format = currencyFormat(locale, currency);
  return format ? format.format(value) : `${plainFormat(locale).format(value)} ${currency}`;
}

/**
 * An amount tied to a currency code. Immutable: every operation answers a new value. The decimal
 * arithmetic (20 significant digits, half up) and every check happen in the core; failures throw
 * with the core's English message.
 */
export class Money {
  readonly #amount: DecimalText;
  readonly #currency: string;
  #facts: MoneyFacts | null = null;

  private constructor(json: MoneyJSON) {
    this.#amount = json.amount;
    this.#currency = json.currency;
  }

  static #make(amount: Factor, currency: unknown): Money {
    return new Money(call('money.make', { amount: plain(amount), currency: code(currency) }));
  }

  static fromNumber(value: number, currency: string): Money {
    return Money.#make(value, currency);
  }

  static fromString(value: string, currency: string): Money {
    return Money.#make(value, currency);
  }

  /** From a decimal's exact text form (what `getAmount` answers). */
  static fromDecimal(value: DecimalText, currency: string): Money {
    return Money.fromString(value, currency);
  }

  static zero(currency: string): Money {
    return Money.#make('0', currency);
  }

  static fromJSON(json: { amount: unknown; currency: unknown }): Money {
    const amount = json.amount;
    return Money.#make(typeof amount === 'number' || typeof amount === 'string' ? amount : String(amount), json.currency);
  }

  static isValid(value: unknown): value is Money {
    return value instanceof Money;
  }

  #fields(): MoneyJSON {
    return { amount: this.#amount, currency: this.#currency };
  }

  #describe(): MoneyFacts {
    this.#facts ??= call('money.describe', { money: this.#fields() });
    return this.#facts;
  }

  /** The decimal's exact text form. */
  getAmount(): DecimalText {
    return this.#amount;
  }

  getCurrency(): string {
    return this.#currency;
  }

  add(other: Money): Money {
    return new Money(call('money.add', { a: this.#fields(), b: other.#fields() }));
  }

  subtract(other: Money): Money {
    return new Money(call('money.subtract', { a: this.#fields(), b: other.#fields() }));
  }

  multiply(factor: Factor): Money {
    return new Money(call('money.multiply', { money: this.#fields(), factor: plain(factor) }));
  }

  divide(divisor: Factor): Money {
    return new Money(call('money.divide', { money: this.#fields(), divisor: plain(divisor) }));
  }

  /** The same value when the target is this code; otherwise amount × rate in the target currency. */
  convertTo(targetCurrency: string, rate: Factor): Money {
    return new Money(call('money.convertTo', { money: this.#fields(), targetCurrency, rate: plain(rate) }));
  }

  compareTo(other: Money): -1 | 0 | 1 {
    return call('money.compare', { a: this.#fields(), b: other.#fields() });
  }

  greaterThan(other: Money): boolean {
    return this.compareTo(other) > 0;
  }

  lessThan(other: Money): boolean {
    return this.compareTo(other) < 0;
  }

  equals(other: Money): boolean {
    return this.compareTo(other) === 0;
  }

  /** Fails with the core's currency-mismatch message when the codes differ. */
  checkCurrencyMatch(other: Money): void {
    this.compareTo(other);
  }

  isZero(): boolean {
    return this.#describe().isZero;
  }

  isNegative(): boolean {
    return this.#describe().isNegative;
  }

  /** Greater than zero: zero is not positive. */
  isPositive(): boolean {
    return this.#describe().isPositive;
  }

  abs(): Money {
    return new Money(this.#describe().abs);
  }

  /** Rounded half up to `places` decimals, without trailing zeros, then the code: "12.5 PLN". */
  toFormatted(places = 2): string {
    if (places === 2) return this.#describe().formatted;
    return call('money.describe', { money: this.#fields(), places }).formatted;
  }

  /** The locale's currency format with exactly two decimals ("1 234,56 zł" in Polish). */
  format(locale = 'pl-PL'): string {
    // An amount that rounds to nothing shows no minus ("0,00 zł", not "-0,00 zł"): a balance a few units
    // of the fourteenth place below zero is the nearest double of an exact sum, not a debt.
    return formatAmount(this.toNumber(), this.#currency, locale);
  }

  toNumber(): number {
    return this.#describe().number;
  }

  toString(): string {
    return this.#describe().text;
  }

  toJSON(): MoneyJSON {
    return this.#fields();
  }
}

/** Minor-unit quote codes (case-sensitive) and their major currency. */
export const MINOR_UNIT_CURRENCIES: Readonly<Record<string, string>> = CORE_VOCABULARY.minorUnitCurrencies;

/** The major currency of a minor-unit code (GBp gives GBP), else null. */
export const majorCurrencyOf = (currency: string): string | null => call('money.majorCurrencyOf', { code: currency });

/** The code a stored code names: " usd " names USD, " GBp" stays GBp (rows from another program's file). */
export const heldCurrencyCode = (code: string): string => call('money.heldCurrencyCode', { code });

/** An amount in a minor-unit code divided by 100 in its major currency; any other code unchanged. */
export const toMajorUnit = (amount: Factor, currency: string): { amount: DecimalText; currency: string } =>
  call('money.toMajorUnit', { amount: plain(amount), currency });
