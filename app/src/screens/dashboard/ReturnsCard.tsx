import { useRef, type ReactNode } from 'react';
import { Info } from 'lucide-react';
import type { PerformanceState } from '../../lib/returns/usePerformance';
import type { PerformanceResult, PeriodId, SyncLamp } from '../../lib/returns/performance';
import { cn } from '../../ui/cn';
import { BaseCard } from '../../ui/kit/BaseCard';
import { LoadingPlaceholder } from '../../ui/kit/LoadingPlaceholder';
import { Popover, PopoverContent, PopoverTrigger } from '../../ui/kit/Popover';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui/kit/Tabs';
import { InfoTooltip } from '../../ui/kit/Tooltip';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { useFocusContentWhenGone } from '../../ui/focusPageContent';
import { ShowAnywayButton } from './ShowAnyway';
import { formatDay, formatReturn, gapLine, hiddenDataText, TONE_CLASSES, toneOf } from './format';

const TEXTS = UI_TEXTS.PL.DASHBOARD.RETURNS;

const PERIOD_LABELS: Record<PeriodId, string> = {
  YTD: TEXTS.PERIOD_YTD,
  '1Y': TEXTS.PERIOD_1Y,
  '3Y': TEXTS.PERIOD_3Y,
  ALL: TEXTS.PERIOD_ALL,
};
const PERIOD_ORDER: readonly PeriodId[] = ['YTD', '1Y', '3Y', 'ALL'];

// The state colours of the theme: each stands out from the card at 3:1 or more, in both themes.
const LAMP_DOTS = { green: 'bg-success', yellow: 'bg-warning', red: 'bg-destructive' } as const;

export interface ReturnsQualityLampProps {
  status: SyncLamp;
  isSubPortfolio: boolean;
}

/** A dot after the state of the history behind the figures; its popover lists what is missing. */
export function ReturnsQualityLamp({ status, isSubPortfolio }: ReturnsQualityLampProps) {
  const label = TEXTS.LAMP[status.level];
  return (
    <Popover>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label={label}
          data-testid="returns-quality-lamp"
          data-level={status.level}
          className="inline-flex size-6 items-center justify-center rounded-full outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
        >
          {/* Forced colours would paint the dot in the background's colour: it keeps its own, ringed in the text colour. */}
          <span
            className={cn(
              'size-2.5 rounded-full forced-colors:outline forced-colors:outline-[color:CanvasText] forced-colors:forced-color-adjust-none',
              LAMP_DOTS[status.level],
            )}
          />
        </button>
      </PopoverTrigger>
      <PopoverContent className="w-72 text-sm" aria-label={label}>
        <p className="font-medium">{label}</p>
        {status.items.length === 0 ? (
          <p className="mt-1 text-muted-foreground">{TEXTS.LAMP_ALL_GOOD}</p>
        ) : (
          <ul className="mt-1 space-y-0.5 text-muted-foreground">
            {status.items.map((item) => (
              <li key={`${item.label}:${item.reason}`}>
                {item.label} — {TEXTS.REASONS[item.reason]}
              </li>
            ))}
          </ul>
        )}
        {isSubPortfolio && <p className="mt-2 text-xs text-muted-foreground">{TEXTS.PRO_FORMA}</p>}
      </PopoverContent>
    </Popover>
  );
}

function missingText(result: PerformanceResult, reason: string | null): string {
  if (reason === null) return TEXTS.NO_VALUE;
  const text = (TEXTS.MISSING as Record<string, string>)[reason];
  if (text === undefined) return TEXTS.NO_VALUE;
  return fillText(text, {
    date: result.twrNegativeOn ? formatDay(result.twrNegativeOn) : '',
    currencies: result.missingFx.join(', '),
  });
}

interface ReturnCellProps {
  label: string;
  annualized: string | null;
  cumulative: string | null;
  reason: ReactNode;
  testId: string;
}

/** One figure: the yearly value when there is one (with the whole period's below), else the cumulative. */
export function ReturnCell({ label, annualized, cumulative, reason, testId }: ReturnCellProps) {
  const shown = annualized ?? cumulative;
  return (
    <div className="min-w-[8rem] flex-1 rounded-md bg-muted/40 p-3" data-testid={testId}>
      <div className="text-xs font-medium text-muted-foreground">{label}</div>
      {shown === null ? (
        <>
          <div className="text-xl font-semibold text-muted-foreground">—</div>
          <div className="mt-1 text-xs text-muted-foreground" data-testid={`${testId}-reason`}>
            {reason}
          </div>
        </>
      ) : (
        <>
          <div
            className={cn('flex flex-wrap items-baseline gap-x-1 text-xl font-semibold tabular-nums', TONE_CLASSES[toneOf(shown)])}
            data-testid={`${testId}-value`}
          >
            {formatReturn(shown)}
            {annualized !== null && <span className="text-xs font-normal text-muted-foreground">{TEXTS.ANNUALIZED}</span>}
          </div>
          {annualized !== null && cumulative !== null && (
            <div className="text-xs text-muted-foreground">
              {TEXTS.CUMULATIVE} {formatReturn(cumulative)}
            </div>
          )}
        </>
      )}
    </div>
  );
}

function QualityBadge({ result, forced }: { result: PerformanceResult; forced: boolean }) {
  const hidden = result.quality === 'hidden';
  return (
    <Popover>
      <PopoverTrigger asChild>
        <button
          type="button"
          data-testid="returns-quality-badge"
          className={cn(
            'rounded-full px-2 py-0.5 text-xs font-medium',
            hidden && forced ? 'bg-destructive/10 text-destructive' : 'bg-amber-500/15 text-warning',
          )}
        >
          {hidden ? TEXTS.FORCED : TEXTS.APPROXIMATE}
        </button>
      </PopoverTrigger>
      <PopoverContent className="w-80 text-sm" aria-label={TEXTS.APPROXIMATE_TITLE}>
        <p className="font-medium">{TEXTS.APPROXIMATE_TITLE}</p>
        <ul className="mt-1 space-y-0.5 text-muted-foreground">
          {result.priceGaps.map((gap) => (
            <li key={gap.assetId}>{gapLine(gap)}</li>
          ))}
        </ul>
      </PopoverContent>
    </Popover>
  );
}

export interface ReturnsCardProps
  extends Pick<PerformanceState, 'result' | 'status' | 'loading' | 'error' | 'sourceless' | 'forced' | 'forceShow'> {
  period: PeriodId;
  onPeriodChange: (period: PeriodId) => void;
  isSubPortfolio: boolean;
  benchmarkPicker?: ReactNode;
  children?: ReactNode;
}

/** TWR and MWR of the chosen period, with the quality of the data behind them. */
export function ReturnsCard({
  result,
  status,
  loading,
  error,
  sourceless,
  forced,
  forceShow,
  period,
  onPeriodChange,
  isSubPortfolio,
  benchmarkPicker,
  children,
}: ReturnsCardProps) {
  // "Pokaż mimo to" goes once the figures show: the focus goes to them, in the period's panel.
  const panel = useRef<HTMLDivElement>(null);
  const showAnyway = useFocusContentWhenGone(forced, forceShow, () => panel.current);
  if (!result && !loading && !error) return null;
  const bondsOnly =
    result !== null &&
    result.excludedBonds.length > 0 &&
    result.twr === null &&
    result.mwr === null &&
    Number(result.endValue.amount) === 0 &&
    result.missingFx.length === 0;
  const hiddenUnforced = result !== null && result.quality === 'hidden' && !forced;

  let body: ReactNode;
  if (result && bondsOnly) {
    body = <p className="text-sm text-muted-foreground">{TEXTS.BONDS_ONLY}</p>;
  } else if (result && hiddenUnforced) {
    const text = hiddenDataText(result.priceGaps);
    body = (
      <div>
        <div className="flex flex-wrap gap-3">
          <ReturnCell label={TEXTS.TWR} annualized={null} cumulative={null} reason={text} testId="returns-twr" />
          <ReturnCell label={TEXTS.MWR} annualized={null} cumulative={null} reason={text} testId="returns-mwr" />
        </div>
        <ShowAnywayButton onClick={showAnyway} className="mt-1" />
      </div>
    );
  } else if (result) {
    body = (
      <div className="flex flex-wrap gap-3">
        <ReturnCell
          label={TEXTS.TWR}
          annualized={result.twrAnnualized}
          cumulative={result.twr}
          reason={missingText(result, result.twrMissing)}
          testId="returns-twr"
        />
        <ReturnCell
          label={TEXTS.MWR}
          annualized={result.mwrAnnualized}
          cumulative={result.mwr}
          reason={missingText(result, result.mwrMissing)}
          testId="returns-mwr"
        />
      </div>
    );
  } else if (loading) {
    body = <LoadingPlaceholder className="h-20" />;
  } else {
    body = <p className="text-sm text-muted-foreground">{TEXTS.CALC_ERROR}</p>;
  }

  const badge =
    result !== null && !bondsOnly && (result.quality === 'approximate' || (result.quality === 'hidden' && forced));
  const notes: ReactNode[] = [];
  if (result && sourceless.length > 0)
    notes.push(fillText(TEXTS.SOURCELESS_NOTE, { count: sourceless.length, names: sourceless.join(', ') }));
  if (result?.period.isShortened) notes.push(`${TEXTS.SINCE} ${formatDay(result.period.start)}`);
  if (result && result.excludedBonds.length > 0 && !bondsOnly) notes.push(TEXTS.BONDS_EXCLUDED);
  if (result && result.leftOut > 0) notes.push(TEXTS.LEFT_OUT);

  return (
    <BaseCard
      data-testid="returns-card"
      title={
        <span className="flex items-center gap-2">
          {TEXTS.TITLE}
          <InfoTooltip
            aria-label={TEXTS.INFO_LABEL}
            content={
              <span className="block max-w-xs space-y-1">
                <span className="block">
                  {TEXTS.TWR} — {TEXTS.TWR_HINT}
                </span>
                <span className="block">
                  {TEXTS.MWR} — {TEXTS.MWR_HINT}
                </span>
              </span>
            }
          >
            <Info className="size-4" />
          </InfoTooltip>
          {result && <ReturnsQualityLamp status={status} isSubPortfolio={isSubPortfolio} />}
        </span>
      }
    >
      <div className="space-y-3">
        {benchmarkPicker}
        <Tabs value={period} onValueChange={(value) => onPeriodChange(value as PeriodId)}>
          <TabsList>
            {PERIOD_ORDER.map((id) => (
              <TabsTrigger key={id} value={id} data-testid={`period-${id}`}>
                {PERIOD_LABELS[id]}
              </TabsTrigger>
            ))}
          </TabsList>
          {/* The figures are the chosen period's panel, so the selected tab names a panel that exists. */}
          <TabsContent value={period} ref={panel}>
            {body}
          </TabsContent>
        </Tabs>
        {(badge || notes.length > 0) && (
          <div className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
            {badge && result && <QualityBadge result={result} forced={forced} />}
            {notes.map((note, i) => (
              <span key={i} className="min-w-0 wrap-anywhere">
                {note}
              </span>
            ))}
          </div>
        )}
        {children}
      </div>
    </BaseCard>
  );
}
