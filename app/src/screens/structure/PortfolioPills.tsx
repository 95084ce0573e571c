import type { SubPortfolioRecord } from '../../lib/db/schema';
import { cn } from '../../ui/cn';

export const ALL_PORTFOLIO_LABEL = 'Wszystko';

export interface PortfolioPillsProps {
  subPortfolios: readonly SubPortfolioRecord[];
  selectedId: string | null;
  onSelect: (id: string | null) => void;
  busy?: boolean;
}

/** The whole portfolio or one sub-portfolio; nothing when there are no sub-portfolios. */
export function PortfolioPills({ subPortfolios, selectedId, onSelect, busy = false }: PortfolioPillsProps) {
  if (subPortfolios.length === 0) return null;
  const pill = (id: string | null, label: string, testId: string, color: string | null) => {
    const active = selectedId === id;
    return (
      <button
        key={testId}
        type="button"
        data-testid={testId}
        data-active={active ? 'true' : 'false'}
        onClick={() => onSelect(id)}
        className={cn(
          'rounded-full border px-3 py-1 text-sm transition-colors',
          active ? 'border-primary bg-primary text-primary-foreground' : 'bg-muted text-muted-foreground hover:text-foreground',
        )}
        style={color ? (active ? { backgroundColor: color, borderColor: color } : { borderColor: color }) : undefined}
      >
        {label}
      </button>
    );
  };
  return (
    <div className="flex flex-wrap gap-2" data-testid="portfolio-pills" aria-busy={busy}>
      {pill(null, ALL_PORTFOLIO_LABEL, 'pill-all', null)}
      {subPortfolios.map((s) => pill(s.id, s.name, `pill-${s.id}`, s.color))}
    </div>
  );
}
