import { AlertTriangle } from 'lucide-react';
import { Link } from 'react-router';
import type { CashPosition, MoneyJson } from '../../lib/valuation/netWorth';
import { BaseCard } from '../../ui/kit/BaseCard';
import { UI_TEXTS } from '../../ui/texts';
import { CASH_LEDGER_PATH, cashLedgerUrl } from '../dashboard/routes';
import { formatMoney, formatUtcDay, isNegative } from './format';

const T = UI_TEXTS.PL.CASH_LEDGER;
export const STALE_RATE_TEXT = 'Dane nieaktualne lub brak połączenia';

export function StaleRateIcon() {
  return (
    <span role="img" title={STALE_RATE_TEXT} aria-label={STALE_RATE_TEXT} className="inline-flex text-warning">
      <AlertTriangle className="size-3.5" />
    </span>
  );
}

/** The cash rows the summary shows: CASH accounts always, other accounts when their balance is not zero. */
export const visibleCashRows = (rows: readonly CashPosition[]): CashPosition[] =>
  rows.filter((r) => r.account.type === 'CASH' || Number(r.balance.amount) !== 0);

export const hasCashRateWarning = (rows: readonly CashPosition[], stale: readonly string[]): boolean =>
  rows.some((r) => r.balanceInBase === null || (r.currency !== 'PLN' && stale.includes(r.currency)));

/** Each account's cash with links to its positions and its ledger, and the total. */
export function CashBalancesCard({
  rows,
  total,
  staleCurrencies,
  title = UI_TEXTS.PL.PORTFOLIO.CASH,
}: {
  rows: readonly CashPosition[];
  total: MoneyJson;
  staleCurrencies: readonly string[];
  title?: string;
}) {
  if (rows.length === 0) return null;
  return (
    <BaseCard title={title} className="scroll-mt-20" data-testid="cash-balances">
      <div id="gotowka" tabIndex={-1} className="divide-y outline-none">
        {rows.map((row) => (
          <div key={row.account.id} className="flex items-start justify-between gap-3 py-2">
            <div className="min-w-0 wrap-anywhere">
              <Link className="font-medium hover:underline" to={`/portfolio?account=${encodeURIComponent(row.account.id)}`}>
                {row.account.name}
              </Link>
              <div className="text-xs text-muted-foreground">
                {row.lastMovementDate && <>ostatni ruch: {formatUtcDay(row.lastMovementDate.slice(0, 10))} · </>}
                <Link className="hover:underline" to={cashLedgerUrl(row.account.id)}>
                  {T.ROW_LINK}
                </Link>
              </div>
            </div>
            <div className="text-right">
              <div className={isNegative(row.balance) ? 'text-destructive' : ''}>{formatMoney(row.balance)}</div>
              {row.currency !== 'PLN' && (
                <div className={`flex items-center justify-end gap-1 text-xs ${isNegative(row.balanceInBase) ? 'text-destructive' : 'text-muted-foreground'}`}>
                  {row.balanceInBase ? formatMoney(row.balanceInBase) : '— PLN'}
                  {(row.balanceInBase === null || staleCurrencies.includes(row.currency)) && <StaleRateIcon />}
                </div>
              )}
            </div>
          </div>
        ))}
        <div className="flex items-center justify-between py-2 font-semibold">
          <span className="flex items-center gap-1">
            {UI_TEXTS.PL.PORTFOLIO.TOTAL}
            {hasCashRateWarning(rows, staleCurrencies) && <StaleRateIcon />}
          </span>
          <span className={isNegative(total) ? 'text-destructive' : ''}>{formatMoney(total)}</span>
        </div>
      </div>
      <Link className="mt-2 inline-block text-sm hover:underline" to={CASH_LEDGER_PATH}>
        {T.ALL_LINK}
      </Link>
    </BaseCard>
  );
}
