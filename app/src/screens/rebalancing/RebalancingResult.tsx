import type { EngineAccount, RebalancingOutput, RebalancingTrade, TolerancePreset, TradeReason } from '../../lib/rebalancing/ops';
import { formatMoney, formatPercentPl, formatUnits, isPositive } from './format';
import { fillText, UI_TEXTS } from '../../ui/texts';

const T = UI_TEXTS.PL.REBALANCING;
const ACCOUNT_TYPE_SHORT_NAMES: Readonly<Record<string, string>> = T.ACCOUNT_TYPE_SHORT_NAMES;
const TOLERANCE_PRESETS = T.TOLERANCE_PRESETS;

type OkOutput = Extract<RebalancingOutput, { status: 'ok' }>;

function reasonText(reason: TradeReason, unit: string): string {
  if (reason.code !== 'DRIFT') return T.REASONS[reason.code];
  return fillText(T.REASONS.DRIFT, {
    ticker: reason.ticker ?? '',
    deviation: formatPercentPl(reason.deviation ?? '0'),
    threshold: formatPercentPl(reason.threshold ?? '0'),
    unit,
  });
}

function BelkaNote({ trade }: { trade: RebalancingTrade }) {
  const belka = trade.belka;
  if (!belka) return null;
  if (belka.unknownCost) return <div className="text-warning">{T.BELKA_UNKNOWN}</div>;
  return (
    <div data-testid="belka-note" className="text-muted-foreground">
      {fillText(T.BELKA, { tax: formatMoney(belka.tax) })}
      {T.BELKA_NOTE}
      {belka.approximateFx && T.BELKA_APPROX}
    </div>
  );
}

function TradeRow({ trade, index, unit }: { trade: RebalancingTrade; index: number; unit: string }) {
  const sell = trade.side === 'SELL';
  return (
    <li data-testid="trade-row" className="border-b py-2 text-sm last:border-b-0">
      <div className="flex flex-wrap items-baseline gap-2">
        <span>{index}.</span>
        <span className={sell ? 'font-semibold text-destructive' : 'font-semibold text-success'}>{sell ? T.SELL : T.BUY}</span>
        <span>
          {formatUnits(trade.units)} × {trade.ticker}
        </span>
        <span className="ml-auto font-medium">{formatMoney(trade.amount)}</span>
      </div>
      <div className="text-muted-foreground">{trade.reasons.map((r) => reasonText(r, unit)).join(' · ')}</div>
      <BelkaNote trade={trade} />
      {sell && trade.redemptionFee && isPositive(trade.redemptionFee) && (
        <div className="text-muted-foreground">{fillText(T.REDEMPTION_FEE, { fee: formatMoney(trade.redemptionFee) })}</div>
      )}
    </li>
  );
}

export function RebalancingResult({
  output,
  pricesAsOf,
  stale,
  accounts,
  preset,
}: {
  output: OkOutput;
  pricesAsOf: number | null;
  stale: boolean;
  accounts: EngineAccount[];
  preset: TolerancePreset;
}) {
  const unit = TOLERANCE_PRESETS.find((p) => p.value === preset)?.reasonUnit ?? 'pp';
  const account = (id: string) => accounts.find((a) => a.id === id);
  const groups: { accountId: string; trades: RebalancingTrade[] }[] = [];
  for (const trade of output.trades) {
    const last = groups[groups.length - 1];
    if (last && last.accountId === trade.accountId) last.trades.push(trade);
    else groups.push({ accountId: trade.accountId, trades: [trade] });
  }
  const s = output.summary;
  let number = 0;
  return (
    <div data-testid="rebalancing-result" className="mt-4 flex flex-col gap-3 border-t pt-4">
      {stale && (
        <p data-testid="rebalancing-stale" className="rounded bg-amber-100 px-3 py-2 text-sm text-amber-900">
          {T.STALE}
        </p>
      )}
      {pricesAsOf !== null && (
        <p className="text-sm text-muted-foreground">
          {T.PRICES_FROM}
          {new Date(pricesAsOf).toLocaleString('pl-PL')}
        </p>
      )}
      {output.trades.length === 0 ? (
        <p>{T.NO_TRADES}</p>
      ) : (
        groups.map((group, g) => {
          const a = account(group.accountId);
          const cash = s.accountCash.find((c) => c.accountId === group.accountId);
          return (
            <div key={`${group.accountId}-${g}`} data-testid="trade-group">
              <div className="flex flex-wrap items-baseline gap-2 font-medium">
                <span>{a?.name ?? group.accountId}</span>
                <span className="text-xs text-muted-foreground">{ACCOUNT_TYPE_SHORT_NAMES[a?.type ?? ''] ?? ''}</span>
                {cash && (
                  <span className="text-sm font-normal text-muted-foreground">
                    {isPositive(cash.deposit)
                      ? fillText(T.DEPOSIT, { amount: formatMoney(cash.deposit) })
                      : isPositive(cash.leftover)
                        ? fillText(T.LEFTOVER, { amount: formatMoney(cash.leftover) })
                        : ''}
                  </span>
                )}
              </div>
              <ol>
                {group.trades.map((trade) => {
                  number += 1;
                  return <TradeRow key={number} trade={trade} index={number} unit={unit} />;
                })}
              </ol>
            </div>
          );
        })
      )}
      <dl data-testid="rebalancing-summary" className="grid grid-cols-1 gap-x-4 gap-y-1 text-sm sm:grid-cols-2">
        <dt>{T.TOTAL_BELKA}</dt>
        <dd>
          <span className="font-medium">{formatMoney(s.totalBelka)}</span>{' '}
          <span className="text-muted-foreground">{T.TOTAL_BELKA_NOTE}</span>
        </dd>
        <dt>{T.TAXABLE_SELLS}</dt>
        <dd>{s.taxableSells}</dd>
        <dt>{T.SUPPRESSED}</dt>
        <dd>
          {s.suppressed.total}
          {s.suppressed.total > 0 && fillText(T.SUPPRESSED_SPLIT, { doplata: s.suppressed.bySource.DOPLATA, corrections: s.suppressed.bySource.CORRECTION })}
        </dd>
        {isPositive(s.unallocatedDoplata) && (
          <>
            <dt>{T.UNALLOCATED}</dt>
            <dd>{formatMoney(s.unallocatedDoplata)}</dd>
          </>
        )}
      </dl>
      {s.outOfBand.length > 0 && (
        <div>
          <div className="font-medium">{T.OUT_OF_BAND}</div>
          <ul className="text-sm">
            {s.outOfBand.map((o) => (
              <li key={o.ticker}>
                {fillText(T.OUT_OF_BAND_LINE, {
                  ticker: o.ticker,
                  deviation: formatPercentPl(o.deviation),
                  unit,
                  cause: T.OUT_OF_BAND_CAUSE_TEXTS[o.cause],
                })}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
