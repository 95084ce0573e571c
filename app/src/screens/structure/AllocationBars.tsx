import { Money } from '../../lib/money/money';
import { amountText } from '../../ui/amountText';
import { Card, CardContent, CardHeader, CardTitle } from '../../ui/kit/Card';
import type { AllocationItem } from './groupAllocation';

export const NO_DATA = 'Brak danych';

/** "12.34%": the share as the core rounded it, always with two decimals. */
export const formatShare = (percentage: string): string => `${Number(percentage).toFixed(2)}%`;

/** The bar's filled width: the share clamped to the bar. */
export const barWidth = (percentage: string): number => Math.min(100, Math.max(0, Number(percentage) || 0));

export interface AllocationBarsProps {
  title: string;
  items: AllocationItem[];
}

/** One labelled bar per item of an allocation. */
export function AllocationBars({ title, items }: AllocationBarsProps) {
  return (
    <Card data-testid="allocation-bars">
      <CardHeader>
        <CardTitle className="text-lg">{title}</CardTitle>
      </CardHeader>
      <CardContent>
        {items.length === 0 ? (
          <p className="text-sm text-muted-foreground">{NO_DATA}</p>
        ) : (
          <ul className="flex flex-col gap-4">
            {items.map((item) => (
              <li key={item.label} data-testid="allocation-row" className="flex flex-col gap-1.5">
                <div className="flex flex-wrap items-baseline justify-between gap-x-4 gap-y-0.5 text-sm">
                  <span className="min-w-0 font-medium wrap-anywhere">{item.label}</span>
                  <span className="flex min-w-0 gap-3 tabular-nums">
                    <span className="min-w-0 wrap-anywhere">{amountText(Money.fromJSON(item.amount).format())}</span>
                    <span className="min-w-16 text-right text-muted-foreground" data-testid="allocation-share">
                      {formatShare(item.percentage)}
                    </span>
                  </span>
                </div>
                <div
                  className="h-2 w-full overflow-hidden rounded-full bg-muted forced-colors:border"
                  role="meter"
                  aria-label={item.label}
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={barWidth(item.percentage)}
                  // The bar is clamped; what is read out is the share itself (150 %, or below zero with debts).
                  aria-valuetext={formatShare(item.percentage)}
                >
                  <div
                    className="h-full rounded-full bg-primary transition-[width] duration-500 ease-out forced-colors:bg-[color:CanvasText]"
                    style={{ width: `${barWidth(item.percentage)}%` }}
                  />
                </div>
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}
