import { Link } from 'react-router';
import {
  formatPlDate,
  NBP_PATH_LABELS,
  NBP_SETTINGS_PATH,
  nbpStatusText,
  priceOriginLabel,
  sourceStatusText,
  tickerStatusText,
} from '../../lib/prices/priceStatus';
import { usePriceStatus } from '../../lib/prices/usePriceStatus';
import { cn } from '../../ui/cn';
import { momentText } from '../../ui/momentText';
import { BaseCard } from '../../ui/kit/BaseCard';
import { BackLink } from '../settings/BackLink';

const SUCCESS_FORMAT = new Intl.DateTimeFormat('pl-PL', {
  day: '2-digit',
  month: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
});


const ROW = 'grid gap-x-3 gap-y-0.5 border-b py-2 last:border-0 md:items-center';
const HEAD = 'hidden gap-x-3 border-b pb-1.5 text-xs font-medium text-muted-foreground md:grid';

/**
 * A value with its label before it on narrow screens only. A value of one long word (a cell of the
 * sheet quoted in a status, a marker in an error) wraps inside its card instead of widening the page.
 */
function Cell({ label, children, className }: { label?: string; children: React.ReactNode; className?: string }) {
  return (
    <span className={cn('min-w-0 wrap-anywhere', className)}>
      {label && <span className="text-muted-foreground md:hidden">{label}</span>}
      {children}
    </span>
  );
}

/** Per price source, for the NBP rates and per needed instrument: whether a price is there, and why not. */
export function PriceStatusPage() {
  const { summary, sourceNames, now, nbp, fxSource } = usePriceStatus({ countdown: true });
  const sourceColumns = 'md:grid-cols-[2fr_1.2fr_0.8fr_0.8fr_2fr]';
  const tickerColumns = 'md:grid-cols-[1.2fr_1fr_1.5fr_2.3fr]';
  return (
    <section data-testid="screen-price-status" className="flex flex-col gap-6">
      <BackLink to="/settings/ceny" label="Źródła cen" />
      <h2 className="text-2xl font-bold tracking-tight">Stan cen</h2>

      <BaseCard title="Źródła" data-testid="price-status-sources">
        {summary.sources.length === 0 ? (
          <p className="text-sm text-muted-foreground">Żadne źródło nie wycenia posiadanych instrumentów.</p>
        ) : (
          <div className="flex flex-col text-sm">
            <div className={cn(HEAD, sourceColumns)}>
              <span>Źródło</span>
              <span>Ostatnie pobranie</span>
              <span>Ceny OK</span>
              <span>Brak ceny</span>
              <span>Stan</span>
            </div>
            {summary.sources.map((source) => (
              <div key={source.id} className={cn(ROW, sourceColumns)} data-testid="price-status-source">
                <Cell className="font-medium">{source.name}</Cell>
                <Cell label="Ostatnie pobranie: ">
                  {momentText(SUCCESS_FORMAT, source.lastSuccessAt)}
                </Cell>
                <Cell label="Ceny OK: ">{source.ok.length}</Cell>
                <Cell label="Brak ceny: ">{source.missing.length}</Cell>
                <Cell className={cn(source.problem && 'text-destructive')}>{sourceStatusText(source, now)}</Cell>
              </div>
            ))}
          </div>
        )}
      </BaseCard>

      <BaseCard title="Kursy NBP" data-testid="price-status-nbp">
        <div className="flex flex-col gap-1 text-sm">
          <p>{`Źródło: ${NBP_PATH_LABELS[fxSource]}`}</p>
          <p className={cn(nbp.state === 'failed' && 'text-destructive')}>{nbpStatusText(nbp)}</p>
          <Link to={NBP_SETTINGS_PATH} className="w-fit text-primary underline underline-offset-4">
            Zmień źródło kursów
          </Link>
        </div>
      </BaseCard>

      <BaseCard title="Potrzebne ceny" data-testid="price-status-tickers">
        {summary.tickers.length === 0 ? (
          <p className="text-sm text-muted-foreground">Brak posiadanych instrumentów i benchmarków.</p>
        ) : (
          <div className="flex flex-col text-sm">
            <div className={cn(HEAD, tickerColumns)}>
              <span>Ticker</span>
              <span>Data ceny</span>
              <span>Pochodzenie</span>
              <span>Stan</span>
            </div>
            {summary.tickers.map((row) => {
              const origin = priceOriginLabel(row.priceSource, null, sourceNames) ?? row.sourceName ?? '—';
              return (
                <div key={`${row.ticker}-${row.benchmark}`} className={cn(ROW, tickerColumns)} data-testid="price-status-ticker">
                  <Cell className="font-medium">{row.benchmark ? `${row.ticker} (benchmark)` : row.ticker}</Cell>
                  <Cell label="Data ceny: ">{row.priceDate ? formatPlDate(row.priceDate) : '—'}</Cell>
                  <Cell label="Pochodzenie: ">{origin}</Cell>
                  <Cell className={cn(row.problem && 'text-destructive')}>{tickerStatusText(row) ?? 'OK'}</Cell>
                </div>
              );
            })}
          </div>
        )}
      </BaseCard>
    </section>
  );
}
