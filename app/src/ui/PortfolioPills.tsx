import type { SubPortfolioRecord } from '../lib/db/schema';
import { cn } from './cn';
import { UI_TEXTS } from './texts';

export interface PortfolioPillsProps {
  subPortfolios: readonly SubPortfolioRecord[];
  selectedId: string | null;
  onSelect: (id: string | null) => void;
  busy?: boolean;
}

/** The relative luminance of a #rrggbb colour (WCAG 2.1). */
function luminance(hex: string): number {
  const channel = (at: number) => {
    const s = parseInt(hex.slice(at, at + 2), 16) / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

/**
 * Black or white, whichever reads better on the colour: the user picks any colour, and the theme's own
 * text colour fails on many (white on #3b82f6, dark text on navy). One of the two always reaches 4.5:1.
 */
export function readableTextOn(hex: string): string | undefined {
  // A colour of another form (never saved by the form, perhaps by an old backup) keeps the theme's text.
  if (!/^#[0-9a-f]{6}$/i.test(hex)) return undefined;
  const l = luminance(hex);
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? '#000000' : '#ffffff';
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
          'max-w-full rounded-full border px-3 py-1 text-sm font-medium wrap-anywhere transition-colors',
          active ? 'border-primary bg-primary text-primary-foreground' : 'bg-muted text-muted-foreground hover:bg-muted/70',
        )}
        style={
          color
            ? active
              ? { backgroundColor: color, borderColor: color, color: readableTextOn(color) }
              : { borderColor: color }
            : undefined
        }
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
