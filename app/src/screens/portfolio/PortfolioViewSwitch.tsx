import { Button } from '../../ui/kit/Button';
import { UI_TEXTS } from '../../ui/texts';

export type PortfolioViewKey = 'positions' | 'structure' | 'ledger';

const VIEWS: { key: PortfolioViewKey; label: string }[] = [
  { key: 'positions', label: UI_TEXTS.PL.PORTFOLIO.VIEW_POSITIONS },
  { key: 'structure', label: UI_TEXTS.PL.PORTFOLIO.VIEW_STRUCTURE },
  { key: 'ledger', label: UI_TEXTS.PL.CASH_LEDGER.LINK },
];

/** The segmented switch between positions, structure and the cash ledger. */
export function PortfolioViewSwitch({
  active,
  onSelect,
}: {
  active: PortfolioViewKey;
  onSelect: (view: PortfolioViewKey) => void;
}) {
  return (
    <div className="inline-flex flex-wrap gap-1 rounded-lg border bg-muted/40 p-1" role="group">
      {VIEWS.map((view) => (
        <Button
          key={view.key}
          size="sm"
          variant={view.key === active ? 'default' : 'ghost'}
          aria-pressed={view.key === active}
          onClick={() => onSelect(view.key)}
        >
          {view.label}
        </Button>
      ))}
    </div>
  );
}
