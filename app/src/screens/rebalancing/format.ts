import { Money } from '../../lib/money/money';
import type { MoneyJson } from '../../lib/valuation/netWorth';

// A figure that rounds to zero reads "0", not "-0"; the engine's decimal texts are formatted as written, so
// ties round half away from zero on the decimal itself rather than on its nearest binary double.
const NUMBER = new Intl.NumberFormat('pl-PL', { maximumFractionDigits: 2, signDisplay: 'negative' });
const UNITS = new Intl.NumberFormat('pl-PL', { maximumFractionDigits: 6, signDisplay: 'negative' });
const decimal = (text: string) => text.trim() as Intl.StringNumericLiteral;

/** A decimal text in the Polish format with at most 2 decimals (display only). */
export const formatPercentPl = (text: string): string => NUMBER.format(decimal(text));
export const formatUnits = (text: string): string => UNITS.format(decimal(text));
export const formatMoney = (money: MoneyJson): string => Money.fromJSON(money).format();
export const isPositive = (money: MoneyJson): boolean => Number(money.amount) > 0;
