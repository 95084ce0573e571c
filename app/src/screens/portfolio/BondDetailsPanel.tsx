import type { MoneyJson } from '../../lib/valuation/netWorth';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { formatMoney } from './format';

const T = UI_TEXTS.PL.BONDS;

export interface BondDetails {
  status: string;
  period: number | null;
  periodsTotal?: number | null;
  rate: string | null;
  missingPeriod: number | null;
  accrued?: MoneyJson;
  fee: MoneyJson;
  grossValue: MoneyJson;
  netValue: MoneyJson;
  dataAsOf?: string | null;
  unrecordedPayouts?: { date: string; amount: MoneyJson }[];
}

const PERCENT = new Intl.NumberFormat('pl-PL', { style: 'percent', minimumFractionDigits: 2, maximumFractionDigits: 2 });

const dotted = (day: string) => {
  const [y, m, d] = day.slice(0, 10).split('-');
  return `${d}.${m}.${y}`;
};

/** One treasury-bond position's period, rate, interest, fee and values. */
export function BondDetailsPanel({ details }: { details: BondDetails }) {
  const status =
    details.status === 'MISSING_RATE'
      ? fillText(T.MISSING_RATE, { n: details.missingPeriod ?? '?' })
      : details.status === 'UNKNOWN_SERIES'
        ? T.UNKNOWN_SERIES
        : details.status === 'MATURED'
          ? T.MATURED
          : null;
  const line = (label: string, value: string) => (
    <div className="flex justify-between gap-2">
      <span className="text-muted-foreground">{label}</span>
      <span>{value}</span>
    </div>
  );
  return (
    <div className="mt-2 space-y-0.5 rounded-md border bg-muted/30 p-2 text-xs" data-testid="bond-panel">
      {status && <div className="text-warning">{status}</div>}
      {details.status !== 'UNKNOWN_SERIES' && (
        <>
          {details.period !== null &&
            line(T.PERIOD, details.periodsTotal ? fillText(T.PERIOD_OF, { n: details.period, total: details.periodsTotal }) : String(details.period))}
          {details.rate !== null && line(T.RATE, PERCENT.format(Number(details.rate) / 100))}
          {details.accrued && line(T.ACCRUED, formatMoney(details.accrued))}
          {line(T.FEE, formatMoney(details.fee))}
          {line(T.GROSS, formatMoney(details.grossValue))}
        </>
      )}
      {line(T.NET, formatMoney(details.netValue))}
      {(details.unrecordedPayouts ?? []).map((p) => (
        <div key={p.date} className="text-warning">
          {fillText(T.UNRECORDED_PAYOUT, { date: dotted(p.date), amount: formatMoney(p.amount) })}
        </div>
      ))}
      {details.dataAsOf && <div className="text-muted-foreground">{fillText(T.DATA_AS_OF, { date: dotted(details.dataAsOf) })}</div>}
    </div>
  );
}
