import { AlertTriangle } from 'lucide-react';
import { Link } from 'react-router';
import { useSelectedSubPortfolio } from '../../lib/accounts/hooks';
import { formatQuantity, formatUtcDay } from '../../lib/dividends/format';
import type { DividendPayment, DividendProjectionItem, DividendReport } from '../../lib/dividends/ops';
import { useDividendReport } from '../../lib/dividends/useDividendReport';
import { Money, type MoneyJSON } from '../../lib/money/money';
import { cashLedgerUrl } from '../dashboard/routes';
import { pluralOperations } from '../portfolio/format';
import { amountText } from '../../ui/amountText';
import { cn } from '../../ui/cn';
import { BaseCard } from '../../ui/kit/BaseCard';
import { LoadingPlaceholder } from '../../ui/kit/LoadingPlaceholder';
import { PortfolioPills as PortfolioPillsRow } from '../../ui/PortfolioPills';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { countOf, NOUNS } from '../../ui/plural';

const TEXTS = UI_TEXTS.PL.DIVIDENDS;

const formatMoney = (value: MoneyJSON): string => Money.fromJSON(value).format();

/** Dividends received and the projection for the coming year. */
export function DividendsPage() {
  const { selectedId, select, isPending, subPortfolios, loading: selectionLoading } = useSelectedSubPortfolio();
  const { report, loading, error } = useDividendReport(selectedId);
  return (
    <section data-testid="screen-dividends" className="flex flex-col gap-6">
      <header className="flex flex-col gap-1">
        <h2 className="text-2xl font-bold tracking-tight">{TEXTS.TITLE}</h2>
        <p className="text-muted-foreground">{TEXTS.SUBTITLE}</p>
      </header>
      <PortfolioPillsRow
        subPortfolios={subPortfolios}
        selectedId={selectedId}
        onSelect={select}
        busy={isPending || selectionLoading || loading}
      />
      <div
        className={cn('flex flex-col gap-4 transition-opacity', isPending && 'pointer-events-none opacity-60')}
        inert={isPending}
      >
        {error !== null ? (
          <p role="alert" data-testid="dividends-error" className="text-sm text-destructive">
            {TEXTS.LOAD_ERROR}: {error}
          </p>
        ) : loading || report === null ? (
          <>
            <LoadingPlaceholder className="h-32 w-full" />
            <LoadingPlaceholder className="h-48 w-full" />
          </>
        ) : (
          <ReportCards report={report} />
        )}
      </div>
    </section>
  );
}

function ReportCards({ report }: { report: DividendReport }) {
  const { totals, projection, payments } = report;
  return (
    <>
      <BaseCard title={TEXTS.SUMMARY_TITLE} data-testid="dividends-summary">
        <dl className="grid gap-4 sm:grid-cols-2">
          <div>
            <dt className="text-sm text-muted-foreground">{TEXTS.LAST_12M}</dt>
            <dd className="text-2xl font-semibold tabular-nums wrap-anywhere" data-testid="dividends-last12m">
              {amountText(formatMoney(totals.last12m))}
            </dd>
          </div>
          <div>
            <dt className="text-sm text-muted-foreground">{fillText(TEXTS.CURRENT_YEAR, { year: totals.year })}</dt>
            <dd className="text-2xl font-semibold tabular-nums wrap-anywhere" data-testid="dividends-current-year">
              {amountText(formatMoney(totals.currentYear))}
            </dd>
          </div>
        </dl>
        {totals.byYear.length > 0 && (
          <div className="mt-4">
            <h3 className="text-sm text-muted-foreground">{TEXTS.BY_YEAR}</h3>
            <ul className="mt-1 flex flex-col gap-1" data-testid="dividends-by-year">
              {totals.byYear.map(({ year, total }) => (
                <li key={year} className="flex justify-between text-sm tabular-nums">
                  <span>{year}</span>
                  <span>{formatMoney(total)}</span>
                </li>
              ))}
            </ul>
          </div>
        )}
      </BaseCard>
      {projection.items.length > 0 && (
        <BaseCard title={TEXTS.PROJECTION_TITLE} data-testid="dividends-projection">
          <p className="text-2xl font-semibold tabular-nums wrap-anywhere" data-testid="dividends-projection-total">
            {amountText(formatMoney(projection.totalPln))}
          </p>
          <p className="mt-1 text-xs text-muted-foreground">{TEXTS.PROJECTION_HINT}</p>
          <ul className="mt-4 flex flex-col divide-y">
            {projection.items.map((item) => (
              <ProjectionRow key={item.assetId} item={item} />
            ))}
          </ul>
        </BaseCard>
      )}
      <BaseCard title={TEXTS.HISTORY_TITLE} data-testid="dividends-history">
        {payments.length === 0 ? (
          <p className="text-sm text-muted-foreground">{TEXTS.EMPTY}</p>
        ) : (
          <ul className="flex flex-col divide-y">
            {payments.map((payment) => (
              <PaymentRow key={payment.txId} payment={payment} />
            ))}
          </ul>
        )}
        {report.leftOut > 0 && (
          <p className="mt-3 flex items-center gap-1 text-sm text-warning" data-testid="dividends-left-out">
            <AlertTriangle className="size-3.5 shrink-0" aria-hidden="true" />
            {fillText(TEXTS.LEFT_OUT, { operations: pluralOperations(report.leftOut) })}
          </p>
        )}
        <Link to={cashLedgerUrl()} className="mt-4 inline-block text-sm text-primary underline-offset-4 hover:underline">
          {UI_TEXTS.PL.CASH_LEDGER.ALL_LINK}
        </Link>
      </BaseCard>
    </>
  );
}

function ProjectionRow({ item }: { item: DividendProjectionItem }) {
  const source = item.source === 'manual' ? TEXTS.SOURCE_MANUAL : fillText(TEXTS.SOURCE_HISTORY, { n: countOf(item.paymentsCount, NOUNS.payment) });
  const dps = item.dps ? `${formatMoney(item.dps)} ${TEXTS.DPS}` : '—';
  return (
    <li className="flex items-start justify-between gap-4 py-2" data-testid={`projection-${item.assetId}`}>
      <div className="min-w-0">
        <p className="font-medium wrap-anywhere">{item.assetName}</p>
        <p className="text-xs text-muted-foreground wrap-anywhere">
          {dps} · {source} · {formatQuantity(item.quantity)} {TEXTS.QUANTITY}
        </p>
      </div>
      <p className={cn('shrink-0 text-right tabular-nums', item.projectedPln ? 'font-medium' : 'max-w-48 text-xs text-muted-foreground')}>
        {item.projectedPln ? formatMoney(item.projectedPln) : TEXTS.MISSING_FX}
      </p>
    </li>
  );
}

function PaymentRow({ payment }: { payment: DividendPayment }) {
  const foreign = payment.amount.currency !== 'PLN';
  return (
    <li className="flex items-start justify-between gap-4 py-2" data-testid={`payment-${payment.txId}`}>
      <div className="min-w-0">
        <p className="font-medium wrap-anywhere">{payment.assetName}</p>
        <p className="text-xs text-muted-foreground wrap-anywhere">
          {formatUtcDay(payment.date)}
          {payment.accountName ? ` · ${payment.accountName}` : ''}
        </p>
      </div>
      <div className="shrink-0 text-right tabular-nums">
        <p className="font-medium">{formatMoney(payment.amountPln)}</p>
        {foreign && <p className="text-xs text-muted-foreground">{formatMoney(payment.amount)}</p>}
        {payment.fxApproximate && <p className="text-xs text-warning">{TEXTS.FX_APPROXIMATE}</p>}
      </div>
    </li>
  );
}
