import type { SubPortfolioRecord } from '../lib/db/schema';
import { cn } from './cn';
import { UI_TEXTS } from './texts';

export interface PortfolioPillsProps {
  subPortfolios: readonly SubPortfolioRecord[];
  selectedId: string | null;
  onSelect: (id: string | null) => void;
  busy?: boolean;
}

/**
 * The choice between the whole portfolio and one sub-portfolio, shared by every screen that can be
 * scoped; nothing without sub-portfolios.
 */
export function PortfolioPills({ subPortfolios, selectedId, onSelect, busy = false }: PortfolioPillsProps) {
  if (subPortfolios.length === 0) return null;
  const pill = (id: string | null, label: string, color: string | null, testId: string) => {
    const active = selectedId === id;
    return (
      <button
        key={testId}
        type="button"
        data-testid={testId}
        data-active={active ? 'true' : 'false'}
        aria-pressed={active}
        onClick={() => onSelect(id)}
        className={cn(
          'rounded-full border px-3 py-1 text-sm font-medium transition-colors',
          active ? 'border-primary bg-primary text-primary-foreground' : 'bg-muted text-muted-foreground hover:bg-muted/70',
        )}
        style={color ? (active ? { backgroundColor: color, borderColor: color } : { borderColor: color }) : undefined}
      >
        {label}
      </button>
    );
  };
  return (
    <div data-testid="portfolio-pills" aria-busy={busy} className="flex flex-wrap gap-2">
      {pill(null, UI_TEXTS.PL.DIVIDENDS.PILLS_ALL, null, 'pill-all')}
      {subPortfolios.map((s) => pill(s.id, s.name, s.color, `pill-${s.id}`))}
    </div>
  );
}
