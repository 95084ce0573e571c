import { useAvailableCash } from '../../lib/accounts/hooks';
import { Money } from '../../lib/money/money';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { isNegative } from '../portfolio/format';
import { cn } from '../../ui/cn';
import { Button } from '../../ui/kit/Button';
import { UI_TEXTS, fillText } from '../../ui/texts';

const TEXTS = UI_TEXTS.PL.FUNDING;

export interface FundingControlProps {
  /** Paid from outside the program: the whole cost is deposited with the purchase. */
  external: boolean;
  onExternalChange: (external: boolean) => void;
  accountId: string;
  /** The purchase date in ms (midnight UTC of its day). */
  date: number;
  /** The purchase being edited, left out of the available cash. */
  excludeBuyId?: string | null;
  /** The missing amount of the last funding plan, shown with the top-up button. */
  shortfall?: MoneyJson | null;
  onTopUp?: () => void;
  disabled?: boolean;
  testIdPrefix?: string;
  compact?: boolean;
}

const formatted = (money: MoneyJson) => Money.fromJSON(money).format();

/** Where a purchase's money comes from: outside the program, or the account's cash on the purchase day. */
export function FundingControl({
  external,
  onExternalChange,
  accountId,
  date,
  excludeBuyId,
  shortfall,
  onTopUp,
  disabled,
  testIdPrefix = 'funding',
  compact,
}: FundingControlProps) {
  // The cash is looked up only while it is shown.
  const available = useAvailableCash(external ? '' : accountId, date, excludeBuyId);
  const negative = isNegative(available);
  return (
    <div className={cn('space-y-2', compact ? 'text-xs' : 'text-sm')}>
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          className="size-4"
          checked={external}
          disabled={disabled}
          onChange={(event) => onExternalChange(event.target.checked)}
          data-testid={`${testIdPrefix}-external-checkbox`}
        />
        <span>{TEXTS.EXTERNAL_LABEL}</span>
      </label>
      {external && <p className="text-muted-foreground">{TEXTS.EXTERNAL_HINT}</p>}
      {!external && available !== null && (
        <p className={cn(negative ? 'text-destructive' : 'text-muted-foreground')} data-testid={`${testIdPrefix}-available`}>
          {fillText(TEXTS.AVAILABLE, { amount: formatted(available) })}
        </p>
      )}
      {!external && shortfall && (
        <div
          role="alert"
          className="space-y-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-destructive"
          data-testid={`${testIdPrefix}-shortfall`}
        >
          <p>{fillText(TEXTS.SHORTFALL, { amount: formatted(shortfall) })}</p>
          <Button
            type="button"
            variant="outline"
            size="sm"
            disabled={disabled}
            onClick={onTopUp}
            data-testid={`${testIdPrefix}-top-up`}
          >
            {fillText(TEXTS.TOP_UP, { amount: formatted(shortfall) })}
          </Button>
        </div>
      )}
    </div>
  );
}
