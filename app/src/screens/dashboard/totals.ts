import { Money } from '../../lib/money/money';
import type { CashPosition, MoneyJson, NetWorthBreakdown } from '../../lib/valuation/netWorth';

/*
 * Totals of a net-worth breakdown for the dashboard and the portfolio page: sums of the core's
 * figures, never a valuation of their own.
 */

export interface Totals {
  positions: MoneyJson;
  /** The account's cash row (account form, or null), or the portfolio's total cash. */
  cash: CashPosition | MoneyJson | null;
  total: MoneyJson;
  pnl: MoneyJson;
  incomplete: boolean;
}

const BASE = 'PLN';
const zero = (): MoneyJson => ({ amount: '0', currency: BASE });
const sum = (a: MoneyJson, b: MoneyJson): MoneyJson => Money.fromJSON(a).add(Money.fromJSON(b)).toJSON();

export function accountTotals(breakdown: NetWorthBreakdown, accountId: string): Totals {
  const valuation = breakdown.accountValuations[accountId];
  const cash = breakdown.cashBreakdown.find((row) => row.account.id === accountId) ?? null;
  const positions = valuation?.totalValue ?? zero();
  return {
    positions,
    pnl: valuation?.totalPnL ?? zero(),
    cash,
    total: cash?.balanceInBase ? sum(positions, cash.balanceInBase) : positions,
    incomplete:
      (valuation?.incomplete ?? false) ||
      (cash !== null && cash.balanceInBase === null) ||
      breakdown.failedAccountValuations.includes(accountId),
  };
}

/** Cash accounts always; other accounts only when they hold some cash. */
export function visibleCashRows(breakdown: NetWorthBreakdown): CashPosition[] {
  return breakdown.cashBreakdown.filter((row) => row.account.type === 'CASH' || Number(row.balance.amount) !== 0);
}

export function hasCashRateWarning(rows: readonly CashPosition[], staleCurrencies: ReadonlySet<string>): boolean {
  return rows.some(
    (row) => row.balanceInBase === null || (row.currency !== BASE && staleCurrencies.has(row.currency)),
  );
}

export function isBreakdownIncomplete(breakdown: NetWorthBreakdown): boolean {
  return breakdown.assetValuation.incomplete || breakdown.cashBreakdown.some((row) => row.balanceInBase === null);
}

export function portfolioTotals(breakdown: NetWorthBreakdown): Totals {
  const positions = breakdown.assetValuation.totalValue;
  return {
    positions,
    cash: breakdown.totalCash,
    total: sum(positions, breakdown.totalCash),
    pnl: breakdown.assetValuation.totalPnL,
    incomplete: isBreakdownIncomplete(breakdown),
  };
}
