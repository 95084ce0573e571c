import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { AlertTriangle, ArrowDown, ArrowUp, Pencil } from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { assets as assetsTable, getRelataDb, initializeDatabase, isDatabaseInitialized, relataMutate } from '../../lib/db';
import type { NetWorthBreakdown, Position } from '../../lib/valuation/netWorth';
import type { NetWorthState } from '../../lib/valuation/useNetWorth';
import { dimensionValueLabel, DIMENSION_KEYS, type DimensionKey } from '../../lib/dimensions/dimensions';
import { amountText } from '../../ui/amountText';
import { Badge } from '../../ui/kit/Badge';
import { BaseCard } from '../../ui/kit/BaseCard';
import { Button } from '../../ui/kit/Button';
import { Select } from '../../ui/kit/Select';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { cashLedgerUrl } from '../dashboard/routes';
import { accountTotals, portfolioTotals } from '../dashboard/totals';
import { useDisplaySettings, type DisplaySettings } from '../dashboard/useDisplaySettings';
import { AssetHubDialog } from '../assetHub/AssetHubDialog';
import { formatPlDate, priceOriginLabel, tickerStatusText } from '../../lib/prices/priceStatus';
import { usePriceStatus } from '../../lib/prices/usePriceStatus';
import { BondDetailsPanel, type BondDetails } from './BondDetailsPanel';
import { CashBalancesCard, hasCashRateWarning, StaleRateIcon, visibleCashRows } from './CashBalancesCard';
import { fixed2, formatMoney, isNegative, plainDecimal, pluralOperations } from './format';
import { displayRow, filterAndSortHoldings, holdingOf, type DisplayRow } from './holdings';
import { PortfolioToolbar } from './PortfolioToolbar';
import { useFocusAfterRemoval } from '../../ui/useFocusAfterRemoval';
import { usePortfolioView } from './usePortfolioView';
import { useSelectedAccount } from './useSelectedAccount';

const T = UI_TEXTS.PL.PORTFOLIO;
const ACCOUNT_SELECT_ID = 'positions-account';

/** Stored rows the valuation left out (an amount that is not a number), with the way to the ledger to find them. */
function LeftOutNotice({ count, className }: { count: number; className: string }) {
  if (count === 0) return null;
  return (
    <p className={`flex flex-wrap items-center gap-1 text-sm text-warning ${className}`} data-testid="left-out-transactions">
      <AlertTriangle className="size-3.5 shrink-0" aria-hidden="true" />
      {fillText(T.LEFT_OUT, { operations: pluralOperations(count) })}
      <Link className="underline" to={cashLedgerUrl()}>
        {UI_TEXTS.PL.CASH_LEDGER.LINK}
      </Link>
    </p>
  );
}

function WarnIcon({ text }: { text: string }) {
  return (
    <span role="img" title={text} aria-label={text} className="inline-flex text-warning">
      <AlertTriangle className="size-3.5" />
    </span>
  );
}

/** True once the asset is unpinned; a failure is only logged and the row stays as it was. */
async function unpin(assetId: string, refresh: () => void): Promise<boolean> {
  try {
    if (!isDatabaseInitialized()) await initializeDatabase();
    await relataMutate((db) => db.update(assetsTable, { id: assetId }, { subPortfolioId: null }));
    refresh();
    return true;
  } catch (error) {
    console.error('Failed to unset sub-portfolio:', error);
    return false;
  }
}

interface DimensionBadge {
  key: string;
  label: string;
}

const NO_DIMENSIONS: readonly DimensionBadge[] = Object.freeze([]);

// The label of a stored dimension value depends on the value alone: asked of the core once per value.
const labels = new Map<string, string>();
function labelOf(key: DimensionKey, value: string): string {
  const id = `${key}\u0000${value}`;
  let label = labels.get(id);
  if (label === undefined) {
    label = dimensionValueLabel(key, value);
    labels.set(id, label);
  }
  return label;
}

/** One position; memoised, so a re-render of the list redraws only the rows whose data changed. */
const PositionRow = memo(function PositionRow({
  row,
  bond,
  onEdit,
  refresh,
  dimensions,
  origin,
  reason,
  flags,
}: {
  origin: string | null;
  reason: string | null;
  row: DisplayRow;
  bond: BondDetails | undefined;
  onEdit: (assetId: string) => void;
  refresh: () => void;
  dimensions: readonly DimensionBadge[];
  flags: DisplaySettings['portfolioRow'];
}) {
  const p = row.position;
  const missing = p.valueMissing !== null || p.currentTotalValue === null;
  const withReason = (text: string) => (reason ? `${text}. ${reason}` : text);
  const staleText = withReason(`Nieaktualna — ostatnia znana cena${p.priceAsOf ? ` z ${formatPlDate(p.priceAsOf)}` : ''}`);
  const profit = row.profitPln;
  // A loss as shown, to the grosz, as the summary above reads the same profit: -0.001 zł is "+0.00", not a red "0.00".
  const loss = profit !== null && isNegative({ amount: profit, currency: 'PLN' });
  const editButton = useRef<HTMLButtonElement>(null);
  const unpinAndKeepFocus = async (button: HTMLButtonElement) => {
    // The button leaves the row with the pin: the focus it held (or lost with it) moves on to the row's edit button.
    if (!(await unpin(p.asset.id, refresh))) return;
    if (document.activeElement === button || document.activeElement === document.body) editButton.current?.focus();
  };
  return (
    <li className="flex flex-col gap-2 py-3 sm:flex-row sm:items-start sm:justify-between" data-testid="position-row" data-ticker={p.asset.ticker} data-row-key={p.asset.id}>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1.5">
          <span className="min-w-0 font-semibold wrap-anywhere">{p.asset.ticker}</span>
          <Badge variant="secondary">{p.asset.type}</Badge>
          {row.foreign && <Badge variant="outline">{row.currency}</Badge>}
          {flags.dimensions &&
            dimensions.map((d) => (
              <Badge key={d.key} variant="outline" className="max-w-full font-normal whitespace-normal wrap-anywhere">
                {d.label}
              </Badge>
            ))}
        </div>
        <div className="text-sm text-muted-foreground wrap-anywhere">{p.asset.name}</div>
        {p.asset.subPortfolioId && (
          <div className="mt-1 flex items-center gap-1">
            <Badge variant="outline">portfel</Badge>
            <Button size="xs" variant="ghost" title="Odpnij od sub-portfela" onClick={(e) => void unpinAndKeepFocus(e.currentTarget)}>
              ✕ Odpnij
            </Button>
          </div>
        )}
        {flags.quantityPrice && (
          <div className="mt-1 flex flex-wrap items-center gap-1 text-sm">
            <span className={row.negativeQuantity ? 'text-destructive' : ''} data-testid="position-quantity">
              {plainDecimal(p.quantity)}
            </span>
            {row.negativeQuantity && <WarnIcon text={T.NEGATIVE_QTY} />}
            <span>
              {' shares @ '}
              {fixed2(p.averagePrice.amount)} {p.averagePrice.currency}
            </span>
            {row.foreign && row.averagePricePln !== null && <span className="text-muted-foreground">(≈ {fixed2(row.averagePricePln)} PLN)</span>}
          </div>
        )}
        {bond && <BondDetailsPanel details={bond} />}
      </div>
      <div className="flex items-start gap-2 sm:text-right">
        <div className="space-y-0.5 text-sm">
          <div className="flex items-center gap-1 font-semibold sm:justify-end" data-testid="position-value">
            {missing ? (
              <>
                {T.NO_VALUE}
                <WarnIcon text={p.valueMissing === 'NO_RATE' ? T.NO_RATE : withReason(T.NO_PRICE)} />
              </>
            ) : (
              <>{fixed2(row.valuePln ?? 0)} PLN</>
            )}
            {!flags.quantityPrice && row.negativeQuantity && <WarnIcon text={T.NEGATIVE_QTY} />}
            {!flags.quantityPrice && row.rateWarning && <StaleRateIcon />}
            {!flags.priceOrigin && row.priceStale && <WarnIcon text={staleText} />}
          </div>
          {flags.quantityPrice && (row.shownPricePln !== null || row.rateWarning) && (
            <div className="flex items-center gap-1 text-xs text-muted-foreground sm:justify-end">
              {T.CURRENT_PRICE.replace('{price}', row.shownPricePln !== null ? fixed2(row.shownPricePln) : '—')}
              {row.foreign && p.currentPrice && <span>(≈ {fixed2(p.currentPrice.amount)} {p.currentPrice.currency})</span>}
              {row.rateWarning && <StaleRateIcon />}
            </div>
          )}
          {flags.priceOrigin && origin && (
            <div className="flex items-center gap-1 text-xs text-muted-foreground sm:justify-end">
              {origin}
              {row.priceStale && <WarnIcon text={staleText} />}
            </div>
          )}
          {flags.profitLoss && (
            <div className="text-xs" data-testid="position-pnl">
              {missing ? (
                T.NO_VALUE
              ) : row.negativeQuantity ? (
                '—'
              ) : profit !== null ? (
                <span className={`inline-flex items-center gap-0.5 ${loss ? 'text-destructive' : 'text-success'}`}>
                  {loss ? <ArrowDown className="size-3" /> : <ArrowUp className="size-3" />}
                  {loss ? '' : '+'}
                  {fixed2(profit)} PLN ({fixed2(p.unrealizedPnLPercentage ?? 0)}%)
                </span>
              ) : null}
            </div>
          )}
        </div>
        <Button ref={editButton} size="icon-sm" variant="ghost" title="Edytuj parametry" aria-label={`Edytuj parametry ${p.asset.ticker}`} data-action="edit" onClick={() => onEdit(p.asset.id)}>
          <Pencil />
        </Button>
      </div>
    </li>
  );
});

/** The whole portfolio's or one account's positions with their summary and cash. */
export function PositionsList({ netWorth }: { netWorth: NetWorthState }) {
  const location = useLocation();
  const { breakdown, loading, error, engine } = netWorth;
  const priceStatus = usePriceStatus();
  const tickerReasons = useMemo(() => {
    const out = new Map<string, string | null>();
    for (const t of priceStatus.summary.tickers) out.set(t.ticker, tickerStatusText(t));
    return out;
  }, [priceStatus.summary]);
  const netWorthRefresh = netWorth.refresh;
  const refresh = useCallback(() => void netWorthRefresh(), [netWorthRefresh]);
  // Read once for the whole list: every row shows the same flags.
  const [display] = useDisplaySettings();
  const rowFlags = display.portfolioRow;
  const staleCurrencies = useMemo(() => [...netWorth.staleCurrencies], [netWorth.staleCurrencies]);
  const { selectedId, select, accounts, pending } = useSelectedAccount();
  const [view, setView] = usePortfolioView();
  // Each opening of the asset dialog is its own object: a save that lands after its dialog was closed
  // (and maybe opened again) closes only the opening it was made in, never a newer one.
  const [opening, setOpening] = useState<{ assetId: string } | null>(null);
  const openAsset = useCallback((assetId: string) => setOpening({ assetId }), []);
  const closeOpening = (closing: { assetId: string }) => setOpening((current) => (current === closing ? null : current));
  // A sale, a move or a deletion in the asset dialog may take its row out of the list (an account shows
  // only what it still holds): the focus then goes to the row now in its place, or to the account choice.
  const list = useRef<HTMLUListElement>(null);
  const removal = useFocusAfterRemoval(list, () => document.getElementById(ACCOUNT_SELECT_ID));
  const [cashOpen, setCashOpen] = useState(location.hash === '#gotowka');
  const scrolled = useRef(false);

  const stale = useMemo(() => new Set(staleCurrencies), [staleCurrencies]);
  const metadata = useMemo(() => {
    const out: Record<string, readonly DimensionBadge[]> = {};
    if (!breakdown || !rowFlags.dimensions) return out;
    const held = new Set(breakdown.assetValuation.positions.map((p) => p.asset.id));
    for (const valuation of Object.values(breakdown.accountValuations)) for (const p of valuation.positions) held.add(p.asset.id);
    for (const asset of getRelataDb().select(assetsTable)) {
      if (!held.has(asset.id)) continue;
      const dims = (asset.metadata?.dimensions ?? {}) as Record<string, unknown>;
      const badges: DimensionBadge[] = [];
      for (const key of DIMENSION_KEYS) {
        // Metadata written by hand or by another program may hold anything: only a text is a value.
        const value = dims[key];
        if (typeof value === 'string' && value) badges.push({ key, label: labelOf(key, value) });
      }
      out[asset.id] = badges.length > 0 ? badges : NO_DIMENSIONS;
    }
    return out;
  }, [breakdown, rowFlags.dimensions]);

  const valuation = breakdown ? (selectedId ? breakdown.accountValuations[selectedId] : breakdown.assetValuation) : undefined;
  const accountFailed = !!selectedId && !!breakdown?.failedAccountValuations.includes(selectedId);
  const positions: Position[] = useMemo(
    () => (valuation ? valuation.positions.filter((p) => !selectedId || Number(p.quantity) !== 0) : []),
    [valuation, selectedId],
  );
  const holdings = useMemo(() => positions.map((p) => holdingOf(displayRow(p, engine, stale))), [positions, engine, stale]);
  const result = useMemo(
    () => filterAndSortHoldings(holdings, view.sort, { types: view.types, warningsOnly: view.warningsOnly }),
    [holdings, view],
  );
  const cashRows = breakdown ? visibleCashRows(breakdown.cashBreakdown) : [];

  useEffect(() => {
    if (scrolled.current || !breakdown || location.hash !== '#gotowka') return;
    scrolled.current = true;
    const cash = document.getElementById('gotowka');
    cash?.scrollIntoView();
    // As a browser does for an anchor it finds itself: the keyboard goes on from the cash list, not from
    // the top of the page, unless something was focused on purpose meanwhile.
    const active = document.activeElement;
    if (active === null || active === document.body || active.tagName === 'MAIN') cash?.focus({ preventScroll: true });
  }, [breakdown, location.hash]);

  if (loading || pending)
    return (
      <BaseCard title={T.TITLE} data-testid="positions-loading">
        <p className="text-sm text-muted-foreground">{T.LOADING}</p>
      </BaseCard>
    );
  // A failed computation leaves no breakdown. Totals that do not add up (a sale beyond what was bought
  // can push the assets below zero) come with their breakdown: the list stays, under the error, so the
  // position that causes it can be found and put right.
  if (!breakdown)
    return (
      <BaseCard title={T.TITLE}>
        <p className="text-sm text-destructive">
          {T.ERROR_PREFIX} {error}
        </p>
      </BaseCard>
    );
  if (!selectedId && breakdown.assetValuation.positions.length === 0)
    return (
      <div className="space-y-4">
        {cashRows.length > 0 && (
          <CashBalancesCard rows={cashRows} total={breakdown.totalCash} staleCurrencies={staleCurrencies} title="Gotówka na kontach" />
        )}
        <BaseCard title={T.TITLE}>
          <p className="text-sm text-muted-foreground">{T.EMPTY}</p>
          <LeftOutNotice count={breakdown.leftOutTransactions.length} className="pt-2" />
        </BaseCard>
      </div>
    );

  const accountCash = selectedId ? breakdown.cashBreakdown.find((c) => c.account.id === selectedId) : undefined;
  const positionsValue = valuation?.totalValue ?? { amount: '0', currency: 'PLN' };
  const pnl = valuation?.totalPnL ?? { amount: '0', currency: 'PLN' };
  // Summed as decimals: two doubles added may land just below a half grosz (0.105 + 0.7) and show one grosz less.
  const total = (selectedId ? accountTotals(breakdown, selectedId) : portfolioTotals(breakdown)).total;
  const incomplete = selectedId
    ? !!valuation?.incomplete || accountFailed || (!!accountCash && accountCash.balanceInBase === null)
    : breakdown.assetValuation.incomplete || breakdown.cashBreakdown.some((c) => c.balanceInBase === null);
  const showView = !accountFailed && holdings.length > 0;

  const leading = (
    <label className="flex flex-col gap-1 text-sm">
      <span className="text-muted-foreground">{T.ACCOUNT_LABEL}</span>
      <Select id={ACCOUNT_SELECT_ID} aria-label={T.ACCOUNT_LABEL} value={selectedId ?? ''} onChange={(e) => select(e.target.value || null)}>
        <option value="">{T.ALL_ACCOUNTS}</option>
        {accounts.map((a) => (
          <option key={a.id} value={a.id}>
            {a.name} · {a.type}
          </option>
        ))}
      </Select>
    </label>
  );

  return (
    <div className="space-y-3">
      <PortfolioToolbar
        leading={leading}
        showView={showView}
        view={view}
        onChange={setView}
        typeCounts={result.typeCounts}
        warningCount={result.warningCount}
        shown={result.items.length}
        total={result.total}
        visibleValue={result.visibleValue}
      />
      <BaseCard data-testid="positions-card">
        {error && (
          <p className="border-b pb-3 text-sm text-destructive">
            {T.ERROR_PREFIX} {error}
          </p>
        )}
        <div className="space-y-1 border-b pb-3" data-testid="portfolio-summary">
          <div className="flex items-center gap-1 text-sm text-muted-foreground">
            {T.TOTAL}
            {incomplete && (
              <>
                <AlertTriangle aria-hidden="true" className="size-3.5 text-warning" />
                <span>{T.INCOMPLETE}</span>
              </>
            )}
          </div>
          <div className="flex flex-wrap items-baseline gap-2">
            <span className="min-w-0 text-2xl font-bold wrap-anywhere" data-testid="portfolio-total">
              {amountText(formatMoney(total))}
            </span>
            <span className={isNegative(pnl) ? 'text-destructive' : 'text-success'}>
              ({isNegative(pnl) ? T.LOSS : T.GAIN} {isNegative(pnl) ? '' : '+'}
              {formatMoney(pnl)})
            </span>
          </div>
          <div className="flex flex-wrap items-center gap-1 text-sm text-muted-foreground">
            {T.SUMMARY_INCLUDING} {formatMoney(positionsValue)}
            {selectedId && accountCash && (
              <>
                , {T.SUMMARY_CASH}{' '}
                <span className={isNegative(accountCash.balance) ? 'text-destructive' : ''} data-testid="account-cash">
                  {formatMoney(accountCash.balance)}
                </span>
                {accountCash.currency !== 'PLN' && (
                  <span>
                    ({accountCash.balanceInBase ? formatMoney(accountCash.balanceInBase) : '— PLN'}
                    {(accountCash.balanceInBase === null || stale.has(accountCash.currency)) && <StaleRateIcon />})
                  </span>
                )}
                {' · '}
                <Link className="underline" to={cashLedgerUrl(selectedId)}>
                  {UI_TEXTS.PL.CASH_LEDGER.LINK}
                </Link>
              </>
            )}
            {!selectedId && (
              <>
                , {T.SUMMARY_CASH}{' '}
                <Button size="xs" variant="ghost" disabled={cashRows.length === 0} aria-expanded={cashOpen} onClick={() => setCashOpen((o) => !o)}>
                  {formatMoney(breakdown.totalCash)}
                  {hasCashRateWarning(cashRows, staleCurrencies) && <StaleRateIcon />}
                </Button>
              </>
            )}
          </div>
        </div>
        <LeftOutNotice count={breakdown.leftOutTransactions.length} className="border-b py-2" />
        {!selectedId && cashOpen && (
          <div className="border-b py-3">
            <CashBalancesCard rows={cashRows} total={breakdown.totalCash} staleCurrencies={staleCurrencies} title="Gotówka na kontach" />
          </div>
        )}
        {accountFailed ? (
          <p className="pt-3 text-sm text-destructive">{T.VALUATION_ERROR}</p>
        ) : selectedId && holdings.length === 0 ? (
          <p className="pt-3 text-sm text-muted-foreground">{T.EMPTY_ACCOUNT}</p>
        ) : (
          <div className="pt-3">
            <div className="text-sm font-medium">
              {T.ASSETS} ({holdings.length}):
            </div>
            {result.items.length === 0 && <p className="text-sm text-muted-foreground">{T.VIEW.EMPTY_FILTERED}</p>}
            <ul
              ref={list}
              className="divide-y"
              data-testid="positions"
              onClickCapture={(e) => {
                const button = (e.target as HTMLElement).closest<HTMLElement>('[data-action="edit"]');
                if (button) removal.opened(button);
              }}
            >
              {result.items.map((h) => (
                <PositionRow
                  key={h.row.position.asset.id}
                  row={h.row}
                  bond={breakdown.bondDetails[h.row.position.asset.id] as BondDetails | undefined}
                  dimensions={metadata[h.row.position.asset.id] ?? NO_DIMENSIONS}
                  origin={
                    rowFlags.priceOrigin ? priceOriginLabel(h.row.position.priceSource, h.row.position.priceAsOf, priceStatus.sourceNames) : null
                  }
                  reason={tickerReasons.get(h.row.position.asset.ticker) ?? null}
                  onEdit={openAsset}
                  refresh={refresh}
                  flags={rowFlags}
                />
              ))}
            </ul>
          </div>
        )}
      </BaseCard>
      {opening && (
        <AssetHubDialog
          assetId={opening.assetId}
          breakdown={breakdown}
          open
          onOpenChange={(open) => !open && closeOpening(opening)}
          onCloseAutoFocus={removal.closed}
          onSuccess={() => {
            closeOpening(opening);
            refresh();
          }}
        />
      )}
    </div>
  );
}

export type { NetWorthBreakdown };
