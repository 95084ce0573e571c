import { useRef, type ReactNode } from 'react';
import { Building2, Coins, Gem, Home, Landmark, LineChart, TrendingUp, Wallet, AlertTriangle } from 'lucide-react';
import { ASSET_TYPE_VALUES, type AssetType } from '../../lib/db/schema';
import { HOLDINGS_SORT_KEYS, type HoldingsSortKey, type PortfolioView } from '../../lib/settings/settings';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { Button } from '../../ui/kit/Button';
import { Select } from '../../ui/kit/Select';
import { ASSET_TYPE_LABELS, fillText, UI_TEXTS } from '../../ui/texts';

const T = UI_TEXTS.PL.PORTFOLIO.VIEW;
const PLAIN_2 = new Intl.NumberFormat('pl-PL', {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
  signDisplay: 'negative',
});

const TYPE_ICONS: Record<AssetType, ReactNode> = {
  STOCK: <TrendingUp className="size-3.5" />,
  BOND: <Landmark className="size-3.5" />,
  ETF: <LineChart className="size-3.5" />,
  CRYPTO: <Coins className="size-3.5" />,
  COMMODITY: <Gem className="size-3.5" />,
  REAL_ESTATE: <Home className="size-3.5" />,
  LIABILITY: <Building2 className="size-3.5" />,
  CASH: <Wallet className="size-3.5" />,
};

export interface PortfolioToolbarProps {
  leading: ReactNode;
  showView: boolean;
  view: PortfolioView;
  onChange: (view: PortfolioView) => void;
  typeCounts: Partial<Record<AssetType, number>>;
  warningCount: number;
  shown: number;
  total: number;
  visibleValue: MoneyJson | null;
}

/** The account choice, the sort, the filter chips and the count of what they keep. */
export function PortfolioToolbar({ leading, showView, view, onChange, typeCounts, warningCount, shown, total, visibleValue }: PortfolioToolbarProps) {
  const present = ASSET_TYPE_VALUES.filter((t) => (typeCounts[t] ?? 0) > 0);
  // Each present type once, however often a stored view names it.
  const activeTypes = present.filter((t) => view.types.includes(t));
  const warningsOn = view.warningsOnly && warningCount > 0;
  const activeCount = activeTypes.length + (warningsOn ? 1 : 0);
  const filtersAvailable = present.length > 1 || warningCount > 0;
  const sortSelect = useRef<HTMLSelectElement>(null);
  const filtersButton = useRef<HTMLButtonElement>(null);
  const toggleType = (type: AssetType) =>
    onChange({ ...view, types: view.types.includes(type) ? view.types.filter((t) => t !== type) : [...view.types, type] });

  return (
    <div className="flex flex-col gap-2" data-testid="portfolio-toolbar">
      <div className="flex flex-wrap items-end gap-2">
        {leading}
        {showView && (
          <label className="flex flex-col gap-1 text-sm">
            <span className="text-muted-foreground">{T.SORT_LABEL}</span>
            <Select ref={sortSelect} aria-label={T.SORT_LABEL} value={view.sort} onChange={(e) => onChange({ ...view, sort: e.target.value as HoldingsSortKey })}>
              {HOLDINGS_SORT_KEYS.map((key) => (
                <option key={key} value={key}>
                  {T.SORTS[key]}
                </option>
              ))}
            </Select>
          </label>
        )}
        {showView && filtersAvailable && (
          <Button ref={filtersButton} variant="outline" aria-expanded={view.filtersOpen} onClick={() => onChange({ ...view, filtersOpen: !view.filtersOpen })}>
            {T.FILTERS_BUTTON}
            {activeCount > 0 ? ` (${activeCount})` : ''}
          </Button>
        )}
      </div>
      {showView && filtersAvailable && view.filtersOpen && (
        <div className="flex flex-wrap gap-1.5" role="group" aria-label={T.FILTERS_LABEL}>
          {present.length > 1 &&
            present.map((type) => (
              <Button
                key={type}
                size="sm"
                variant={activeTypes.includes(type) ? 'default' : 'outline'}
                aria-pressed={activeTypes.includes(type)}
                // The name is what the chip shows, so it can be said aloud; the full type name is its description.
                title={`${ASSET_TYPE_LABELS[type]} (${typeCounts[type]})`}
                onClick={() => toggleType(type)}
              >
                {TYPE_ICONS[type]}
                {T.TYPE_SHORT[type]} {typeCounts[type]}
              </Button>
            ))}
          {warningCount > 0 && (
            <Button size="sm" variant={warningsOn ? 'default' : 'outline'} aria-pressed={warningsOn} onClick={() => onChange({ ...view, warningsOnly: !view.warningsOnly })}>
              <AlertTriangle className="size-3.5" />
              {T.WARNINGS} {warningCount}
            </Button>
          )}
        </div>
      )}
      {/* The count is what a filter chip's press results in, so a screen reader is told it: its live
          region stays in the page (out of sight, outside the column's flow) while no filter is on, so
          that it is known before it fills. */}
      {showView && (
        <div className={activeCount > 0 ? 'flex flex-wrap items-center gap-2 text-sm text-muted-foreground' : 'sr-only'}>
          <span aria-live="polite" className="flex flex-wrap items-center gap-2">
            {activeCount > 0 && <span>{fillText(T.COUNT, { shown, total })}</span>}
            {activeCount > 0 && visibleValue !== null && <span>{PLAIN_2.format(Number(visibleValue.amount))} PLN</span>}
          </span>
          {activeCount > 0 && (
            <Button
              size="xs"
              variant="ghost"
              onClick={() => {
                onChange({ ...view, types: [], warningsOnly: false });
                // This row goes away with the filters: the focus stays in the toolbar.
                (filtersButton.current ?? sortSelect.current)?.focus();
              }}
            >
              {T.CLEAR}
            </Button>
          )}
        </div>
      )}
    </div>
  );
}
