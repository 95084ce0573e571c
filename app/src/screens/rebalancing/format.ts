import { Money } from '../../lib/money/money';
import type { MoneyJson } from '../../lib/valuation/netWorth';

const NUMBER = new Intl.NumberFormat('pl-PL', { maximumFractionDigits: 2 });
const UNITS = new Intl.NumberFormat('pl-PL', { maximumFractionDigits: 6 });

/** A decimal text in the Polish format with at most 2 decimals (display only). */
export const formatPercentPl = (text: string): string => NUMBER.format(Number(text));
export const formatUnits = (text: string): string => UNITS.format(Number(text));
export const formatMoney = (money: MoneyJson): string => Money.fromJSON(money).format();
export const isPositive = (money: MoneyJson): boolean => Number(money.amount) > 0;
