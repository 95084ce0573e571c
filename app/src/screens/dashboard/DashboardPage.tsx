import { useRef, useState, type ReactNode } from 'react';
import { RefreshCw, X } from 'lucide-react';
import { Link, useNavigate } from 'react-router';
import { useAccounts, useRetirementLimits, useSelectedSubPortfolio } from '../../lib/accounts/hooks';
import { formatCountdown, formatLocalTime, PRICE_STATUS_PATH, refreshResultText } from '../../lib/prices/priceStatus';
import { usePriceStatus, useRefreshPrices } from '../../lib/prices/usePriceStatus';
import type { PeriodId } from '../../lib/returns/performance';
import { usePerformance } from '../../lib/returns/usePerformance';
import { useNetWorth } from '../../lib/valuation/useNetWorth';
import { cn } from '../../ui/cn';
import { useFocusContentWhenGone } from '../../ui/focusPageContent';
import { BaseCard } from '../../ui/kit/BaseCard';
import { Button } from '../../ui/kit/Button';
import { LoadingPlaceholder } from '../../ui/kit/LoadingPlaceholder';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../ui/kit/Tooltip';
import { UI_TEXTS } from '../../ui/texts';
import { BenchmarkCard } from './BenchmarkCard';
import { BenchmarkPicker } from './BenchmarkPicker';
import { ContributionsCard } from './ContributionsCard';
import { GuideSlot } from './GuideSlot';
import { NetWorthHeroCard } from './NetWorthHeroCard';
import { PortfolioPills } from '../../ui/PortfolioPills';
import { RetirementLimitsCard } from './RetirementLimitsCard';
import { ReturnsCard } from './ReturnsCard';
import { ADD_ASSET_URL, STRUCTURE_URL } from './routes';
import { hasCashRateWarning, visibleCashRows } from './totals';
import { useDisplaySettings } from './useDisplaySettings';

const TEXTS = UI_TEXTS.PL.DASHBOARD;

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/** "ceny z dd.mm, hh:mm" of an instant, in local time. */
function pricesFrom(instant: number): string {
  const d = new Date(instant);
  return `${TEXTS.PRICES_FROM} ${two(d.getDate())}.${two(d.getMonth() + 1)}, ${formatLocalTime(instant)}`;
}

/** The start page: net worth, returns against the benchmark, contributions and the IKE/IKZE limits. */
export function DashboardPage() {
  const navigate = useNavigate();
  const { selectedId, select, isPending, subPortfolios, loading: subLoading } = useSelectedSubPortfolio();
  const [period, setPeriod] = useState<PeriodId>('ALL');
  const [connectOpen, setConnectOpen] = useState(false);
  const netWorth = useNetWorth(selectedId ?? undefined);
  const performance = usePerformance(selectedId, period);
  const limits = useRetirementLimits();
  // Only the limits card shows them, and it waits for the net worth to be painted.
  const { accounts, loading: accountsLoading } = useAccounts({ afterHeadline: true });
  const priceStatus = usePriceStatus({ countdown: true });
  const { refreshPrices, remainingMs, results, dismiss } = useRefreshPrices(netWorth.refresh);
  const [display] = useDisplaySettings();
  // The refresh button stays focusable while it waits (marked disabled, its press ignored): a disabled
  // button would drop the focus of the keyboard press that started the wait. Dismissing the results
  // hands their button's focus back to it.
  const refreshButton = useRef<HTMLButtonElement>(null);
  const waiting = remainingMs > 0;
  const dismissClicked = useFocusContentWhenGone(!results?.length, dismiss, () => refreshButton.current);
  // "Spróbuj ponownie" goes with the error card while the figures load again: its focus goes on to
  // the page's content rather than falling to the body.
  const retryClicked = useFocusContentWhenGone(!netWorth.error, () => {
    void netWorth.refresh();
  });

  const selected = subPortfolios.find((s) => s.id === selectedId) ?? null;
  const limitsCard = (
    <RetirementLimitsCard
      statuses={limits.statuses}
      accounts={accounts}
      loading={limits.loading || accountsLoading}
      loadError={limits.loadError}
    />
  );

  // The pills stand at the same place in every state of the page: a switch that passes through the
  // loading state keeps the pill that was pressed, and the keyboard focus on it, instead of drawing
  // the pills anew.
  const pillsRow = (dimmed: boolean, busy: boolean, rest?: ReactNode) => (
    <div className="flex flex-wrap items-center justify-between gap-2">
      <div className={cn(dimmed && 'pointer-events-none opacity-50')}>
        <PortfolioPills subPortfolios={subPortfolios} selectedId={selectedId} onSelect={select} busy={busy} />
      </div>
      {rest}
    </div>
  );

  if ((netWorth.loading || subLoading) && !isPending && !netWorth.breakdown) {
    return (
      <div className="space-y-4" data-testid="screen-dashboard" aria-busy="true">
        {subPortfolios.length > 0 && pillsRow(true, true)}
        <LoadingPlaceholder className="h-32" />
        <LoadingPlaceholder className="h-56" />
        <LoadingPlaceholder className="h-24" />
      </div>
    );
  }

  if (netWorth.error) {
    return (
      <div className="space-y-4" data-testid="screen-dashboard">
        <BaseCard title={<span className="text-destructive">{TEXTS.ERROR_TITLE}</span>} data-testid="dashboard-error">
          <p className="mb-3 text-sm">{netWorth.error}</p>
          <Button
            variant="outline"
            onClick={retryClicked}
          >
            {TEXTS.RETRY}
          </Button>
        </BaseCard>
      </div>
    );
  }

  const pillsBusy = isPending || netWorth.loading;
  const isZero = (m: { amount: string }) => Number(m.amount) === 0;
  if (isZero(netWorth.totalNetWorth) && isZero(netWorth.totalAssets) && isZero(netWorth.totalLiabilities)) {
    return (
      <div className="space-y-4" data-testid="screen-dashboard">
        {subPortfolios.length > 0 && pillsRow(false, pillsBusy)}
        <GuideSlot
          empty
          wholePortfolio={selectedId === null}
          connectOpen={connectOpen}
          onConnect={() => setConnectOpen(true)}
          onConnectClose={() => setConnectOpen(false)}
          onAdd={() => void navigate(ADD_ASSET_URL)}
        >
          <BaseCard data-testid="dashboard-empty">
            <h2 className="mb-3 text-lg font-semibold">
              {selectedId !== null ? 'Ten portfel jest pusty' : TEXTS.EMPTY_STATE}
            </h2>
            <Button asChild>
              <Link to={ADD_ASSET_URL}>{TEXTS.ADD_ASSET_BTN}</Link>
            </Button>
          </BaseCard>
        </GuideSlot>
        {limitsCard}
      </div>
    );
  }

  const overall = priceStatus.summary.overall;
  const cashRateWarning = netWorth.breakdown
    ? hasCashRateWarning(visibleCashRows(netWorth.breakdown), netWorth.staleCurrencies)
    : false;
  const structureUrl = selectedId ? `${STRUCTURE_URL}&portfolio=${encodeURIComponent(selectedId)}` : STRUCTURE_URL;

  return (
    <div
      className={cn('space-y-4 transition-opacity', isPending && 'pointer-events-none opacity-70')}
      data-testid="screen-dashboard"
    >
      {pillsRow(
        false,
        pillsBusy,
        <div className="ml-auto flex items-center gap-2 text-xs" data-testid="price-status-line">
          {overall.kind === 'problem' ? (
            <Link to={PRICE_STATUS_PATH} className="text-warning hover:underline">
              {TEXTS.PRICE_PROBLEM}
            </Link>
          ) : overall.since !== null ? (
            <Link to={PRICE_STATUS_PATH} className="text-muted-foreground hover:underline">
              {pricesFrom(overall.since)}
            </Link>
          ) : null}
          {remainingMs > 0 && (
            <span className="text-muted-foreground">
              {TEXTS.REFRESH_NEXT_IN} {formatCountdown(remainingMs)}
            </span>
          )}
          <Tooltip>
            <TooltipTrigger asChild>
              <Button
                ref={refreshButton}
                variant="outline"
                size="icon-sm"
                aria-label={TEXTS.REFRESH}
                aria-disabled={waiting || undefined}
                className="aria-disabled:cursor-not-allowed aria-disabled:opacity-50"
                onClick={() => {
                  if (!waiting) void refreshPrices();
                }}
                data-testid="refresh-prices"
              >
                <RefreshCw />
              </Button>
            </TooltipTrigger>
            <TooltipContent>{TEXTS.REFRESH}</TooltipContent>
          </Tooltip>
        </div>,
      )}
      <div>
        {/* The results of a refresh are announced: the live region stays in the page while empty, since a
            screen reader announces text put into a region it knows, not always a region inserted with it. */}
        <div role="status" data-testid="refresh-status">
          {results && results.length > 0 && (
            <div className="mb-4 flex items-start justify-end gap-2 text-xs text-muted-foreground" data-testid="refresh-results">
              <ul className="text-right">
                {results.map((r) => (
                  <li key={r.sourceId}>{refreshResultText(r)}</li>
                ))}
              </ul>
              <Button
                variant="ghost"
                size="icon-xs"
                aria-label={TEXTS.REFRESH_DISMISS}
                onClick={dismissClicked}
              >
                <X />
              </Button>
            </div>
          )}
        </div>
        <NetWorthHeroCard
          totalNetWorth={netWorth.totalNetWorth}
          totalAssets={netWorth.totalAssets}
          totalLiabilities={netWorth.totalLiabilities}
          totalCash={netWorth.totalCash}
          cashRateWarning={cashRateWarning}
          portfolioName={selected?.name ?? null}
        />
      </div>
      <GuideSlot
        empty={false}
        wholePortfolio={selectedId === null}
        connectOpen={connectOpen}
        onConnect={() => setConnectOpen(true)}
        onConnectClose={() => setConnectOpen(false)}
        onAdd={() => void navigate(ADD_ASSET_URL)}
      />
      <ReturnsCard
        result={performance.result}
        status={performance.status}
        loading={performance.loading}
        error={performance.error}
        sourceless={performance.sourceless}
        forced={performance.forced}
        forceShow={performance.forceShow}
        period={period}
        onPeriodChange={setPeriod}
        isSubPortfolio={selectedId !== null}
        benchmarkPicker={
          <BenchmarkPicker
            key={selectedId ?? 'global'}
            benchmark={performance.benchmark}
            subPortfolioId={selectedId}
            onBenchmarkChange={performance.refresh}
          />
        }
      >
        {(performance.result || performance.loading) && !performance.error && (
          <BenchmarkCard
            performance={performance.result}
            benchmark={performance.benchmark}
            loading={performance.loading}
            forced={performance.forced}
            onForceShow={performance.forceShow}
          />
        )}
        {display.dashboard.contributions && !performance.error && (
          <ContributionsCard
            contributions={performance.contributions}
            forced={performance.contributionsForced}
            onForceShow={performance.forceShowContributions}
          />
        )}
      </ReturnsCard>
      {limitsCard}
      <Link to={structureUrl} className="block text-sm text-primary hover:underline" data-testid="structure-link">
        {TEXTS.STRUCTURE_LINK}
      </Link>
    </div>
  );
}
