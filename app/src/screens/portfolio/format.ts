import { formatAmount } from '../../lib/money/money';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { countOf } from '../../ui/plural';

/*
 * Display formatting of the portfolio screens, the cash ledger and the dividend page: Polish numbers
 * and dates. Amounts arrive computed from the core; these only write them out.
 */

const UTC_DAY = new Intl.DateTimeFormat('pl-PL', { timeZone: 'UTC' });
const QUANTITY = new Intl.NumberFormat('pl-PL', { maximumFractionDigits: 6 });

/** The pl-PL date of a `YYYY-MM-DD` day taken in UTC. */
export function formatUtcDay(day: string): string {
  const ms = Date.parse(`${day}T00:00:00Z`);
  return Number.isNaN(ms) ? day : UTC_DAY.format(ms);
}

/**
 * The `YYYY-MM-DD` UTC day of a stored instant, or null for one that is no moment or lies outside the
 * years 0000–9999 a day can be written in (a damaged row, which the core leaves out as well).
 */
export function utcDayOf(ms: number): string | null {
  const moment = new Date(ms);
  if (Number.isNaN(moment.getTime())) return null;
  const year = moment.getUTCFullYear();
  return year < 0 || year > 9999 ? null : moment.toISOString().slice(0, 10);
}

/** The pl-PL date of an instant's UTC day. */
export const formatUtcInstant = (ms: number): string => UTC_DAY.format(ms);

/**
 * A decimal's exact text in plain digits. The core writes very small and very large values with an
 * exponent ("1e-8"), which a row must not show: 0.00000001 of a coin is written out, digit for digit.
 */
export function plainDecimal(text: string): string {
  const match = /^(-?)(\d+)(?:\.(\d*))?e([+-]?\d{1,3})$/i.exec(text);
  if (!match) return text;
  const [, minus = '', whole = '', fraction = '', exponent = '0'] = match;
  const digits = whole + fraction;
  const point = whole.length + Number(exponent);
  let plain =
    point <= 0
      ? `0.${'0'.repeat(-point)}${digits}`
      : point >= digits.length
        ? digits + '0'.repeat(point - digits.length)
        : `${digits.slice(0, point)}.${digits.slice(point)}`;
  plain = plain.replace(/^0+(?=\d)/, '');
  if (plain.includes('.')) plain = plain.replace(/0+$/, '').replace(/\.$/, '');
  return `${minus}${plain}`;
}

/** A decimal in pl-PL with at most 6 fraction digits. */
export const formatQuantity = (value: string | number): string => QUANTITY.format(Number(value));

/** "1 operację", "2 operacje", "5 operacji": the accusative a count of skipped operations takes. */
export const pluralOperations = (n: number): string =>
  countOf(n, { one: 'operację', few: 'operacje', many: 'operacji' });

/** Polish currency format with two decimals ("1 234,56 zł"); codes without one get the code after the number. */
export function formatMoney(money: MoneyJson | null | undefined): string {
  if (!money) return '—';
  return formatAmount(Number(money.amount), String(money.currency));
}

const PLAIN_FIXED = new Map<number, Intl.NumberFormat>();

/**
 * A plain number with exactly `places` decimals, a point and no grouping, rounded half up as the
 * amounts in the Polish format are. `toFixed` rounds the nearest double instead, so an exact 1.005
 * would show as 1.00; and no minus on a value that rounds to nothing.
 */
export function plainFixed(value: string | number, places: number): string {
  let format = PLAIN_FIXED.get(places);
  if (!format) {
    format = new Intl.NumberFormat('en-US', {
      useGrouping: false,
      minimumFractionDigits: places,
      maximumFractionDigits: places,
      signDisplay: 'negative',
    });
    PLAIN_FIXED.set(places, format);
  }
  return format.format(Number(value));
}

/**
 * A held quantity with exactly `places` decimals, a point and no grouping, rounded half up as
 * `plainFixed`. A quantity below zero keeps its minus even when it rounds to nothing: it is a sale
 * beyond the holding, not an empty one.
 */
export function fixedQuantity(value: string | number, places: number): string {
  const shown = plainFixed(value, places);
  return Number(value) < 0 && !shown.startsWith('-') ? `-${shown}` : shown;
}

/** A plain number with two decimals, a point and no grouping, as the positions list shows them. */
export const fixed2 = (value: string | number | null | undefined): string =>
  value === null || value === undefined ? '—' : plainFixed(value, 2);

/** The sign of an amount as it is shown, to the grosz: one that rounds to 0,00 is neither a gain nor a loss. */
export const shownSign = (amount: string | number): number =>
  Math.round(Math.abs(Number(amount)) * 100) === 0 ? 0 : Math.sign(Number(amount));

/** Below zero as shown: an amount that rounds to 0,00 is not negative. */
export const isNegative = (money: MoneyJson | null | undefined): boolean => !!money && shownSign(money.amount) < 0;
