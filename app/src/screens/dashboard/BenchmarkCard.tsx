import { useRef, type ReactNode } from 'react';
import { Info } from 'lucide-react';
import type { BenchmarkState, PerformanceResult } from '../../lib/returns/performance';
import { isBenchmarkPreset } from '../../lib/settings/settings';
import { cn } from '../../ui/cn';
import { LoadingPlaceholder } from '../../ui/kit/LoadingPlaceholder';
import { InfoTooltip } from '../../ui/kit/Tooltip';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { benchmarkLabel } from './BenchmarkPicker';
import { useFocusContentWhenGone } from '../../ui/focusPageContent';
import { ShowAnywayButton } from './ShowAnyway';
import { formatDay, formatPoints, formatReturn, hiddenDataText, TONE_CLASSES, toneOf } from './format';

const TEXTS = UI_TEXTS.PL.DASHBOARD.BENCHMARK;
const RETURNS = UI_TEXTS.PL.DASHBOARD.RETURNS;

export interface BenchmarkCardProps {
  performance: PerformanceResult | null;
  benchmark: BenchmarkState | null;
  loading: boolean;
  forced: boolean;
  onForceShow: () => void;
}

function statusText(benchmark: BenchmarkState): string | null {
  switch (benchmark.status) {
    case 'ok':
      return null;
    case 'listed-later':
      return benchmark.firstClose
        ? fillText(TEXTS.LISTED_SINCE, { date: formatDay(benchmark.firstClose) })
        : TEXTS.STATUS['unknown-ticker'];
    default:
      return TEXTS.STATUS[benchmark.status];
  }
}

function Cell({
  label,
  value,
  second,
  reason,
  format,
  testId,
}: {
  label: string;
  value: string | null;
  second?: ReactNode;
  reason: ReactNode;
  format: (v: string) => string;
  testId: string;
}) {
  return (
    <div className="min-w-[6.5rem] flex-1 rounded-md bg-muted/40 p-3" data-testid={testId}>
      <div className="text-xs font-medium text-muted-foreground wrap-anywhere">{label}</div>
      {value === null ? (
        <>
          <div className="text-lg font-semibold text-muted-foreground">—</div>
          {reason && <div className="mt-1 text-xs text-muted-foreground">{reason}</div>}
        </>
      ) : (
        <>
          <div className={cn('text-lg font-semibold tabular-nums', TONE_CLASSES[toneOf(value)])} data-testid={`${testId}-value`}>
            {format(value)}
          </div>
          {second}
        </>
      )}
    </div>
  );
}

/** The portfolio's time-weighted return beside the benchmark's over the same days, in PLN. */
export function BenchmarkCard({ performance, benchmark, loading, forced, onForceShow }: BenchmarkCardProps) {
  // "Pokaż mimo to" goes once the figures show: the focus goes to the comparison's cells.
  const cells = useRef<HTMLDivElement>(null);
  const showAnyway = useFocusContentWhenGone(forced, onForceShow, () => cells.current);
  if (!performance && !loading) return null;
  const header = (
    <div className="flex items-center gap-2 text-sm font-medium">
      {TEXTS.TITLE}
      <InfoTooltip aria-label={TEXTS.INFO_LABEL} content={<span className="block max-w-xs">{TEXTS.INFO_HINT}</span>}>
        <Info className="size-4" />
      </InfoTooltip>
    </div>
  );
  if (!benchmark)
    return (
      <section className="space-y-2 border-t pt-3" data-testid="benchmark-card">
        {header}
        <LoadingPlaceholder className="h-16" />
      </section>
    );

  const B = benchmark.result;
  const P = benchmark.portfolio;
  const benchmarkHidden = benchmark.status === 'ok' && B.quality === 'hidden' && !forced;
  const portfolioHidden = P.quality === 'hidden' && !forced;
  const shown = benchmark.status === 'ok' && !benchmarkHidden && !portfolioHidden ? B : null;
  const portfolioValue = portfolioHidden ? null : (P.twrAnnualized ?? P.twr);
  const bothAnnualized = shown !== null && shown.annualized !== null && P.twrAnnualized !== null;
  const label = benchmarkLabel(benchmark.ticker);
  const benchmarkReason = benchmarkHidden
    ? fillText(TEXTS.HIDDEN_STALE, { tickers: label, days: B.maxAgeDays ?? '—' })
    : statusText(benchmark);
  const forcedHidden = forced && (P.quality === 'hidden' || (benchmark.status === 'ok' && B.quality === 'hidden'));
  const approximate = P.quality === 'approximate' || (benchmark.status === 'ok' && B.quality === 'approximate');

  const notes: ReactNode[] = [];
  if (forcedHidden)
    notes.push(
      <span key="forced" className="text-destructive">
        {RETURNS.FORCED}
      </span>,
    );
  else if (approximate) notes.push(<span key="approx">{RETURNS.APPROXIMATE}</span>);
  if (B.since && benchmark.status === 'ok') notes.push(fillText(TEXTS.SUB_PERIOD, { date: formatDay(B.since) }));
  else if (P.period.isShortened) notes.push(`${RETURNS.SINCE} ${formatDay(P.period.start)}`);
  notes.push(TEXTS.IN_PLN);
  if (shown?.endDate && shown.endDate !== P.period.end) notes.push(fillText(TEXTS.CLOSE_FROM, { date: formatDay(shown.endDate) }));
  if (!isBenchmarkPreset(benchmark.ticker)) notes.push(TEXTS.PRICE_INDEX_NOTE);

  return (
    <section className="space-y-2 border-t pt-3" data-testid="benchmark-card">
      {header}
      <div
        ref={cells}
        tabIndex={-1}
        className="flex flex-wrap gap-2 rounded-md outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
      >
        <Cell
          label={TEXTS.PORTFOLIO}
          value={portfolioValue}
          second={
            P.twrAnnualized !== null && P.twr !== null ? (
              <div className="text-xs text-muted-foreground">
                {RETURNS.ANNUALIZED} · {RETURNS.CUMULATIVE} {formatReturn(P.twr)}
              </div>
            ) : undefined
          }
          reason={portfolioHidden ? hiddenDataText(P.priceGaps) : RETURNS.NO_VALUE}
          format={formatReturn}
          testId="benchmark-portfolio"
        />
        <Cell
          label={label}
          value={shown ? (shown.annualized ?? shown.cumulative) : null}
          second={
            shown?.annualized != null && shown.cumulative !== null ? (
              <div className="text-xs text-muted-foreground">
                {RETURNS.ANNUALIZED} · {RETURNS.CUMULATIVE} {formatReturn(shown.cumulative)}
              </div>
            ) : undefined
          }
          reason={benchmarkReason}
          format={formatReturn}
          testId="benchmark-index"
        />
        <Cell
          label={TEXTS.DIFF}
          value={shown ? shown.diff : null}
          second={
            bothAnnualized && shown?.diffCumulative != null ? (
              <div className="text-xs text-muted-foreground">
                {RETURNS.ANNUALIZED} · {RETURNS.CUMULATIVE} {formatPoints(shown.diffCumulative)}
              </div>
            ) : undefined
          }
          reason={null}
          format={formatPoints}
          testId="benchmark-diff"
        />
      </div>
      {(portfolioHidden || benchmarkHidden) && (
        <ShowAnywayButton onClick={showAnyway} />
      )}
      <div className="flex flex-wrap gap-x-2 text-xs text-muted-foreground" data-testid="benchmark-notes">
        {notes.map((note, i) => (
          <span key={i}>{note}</span>
        ))}
      </div>
    </section>
  );
}
