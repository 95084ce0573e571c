import type { MoneyJson } from '../../lib/valuation/netWorth';
import { Button } from '../../ui/kit/Button';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { formatMoney } from '../portfolio/format';

const T = UI_TEXTS.PL.FUNDING;

export interface Shortfall {
  available: MoneyJson;
  shortfall: MoneyJson;
}

/** The compact funding choice of a purchase: paid from outside (a matching deposit) or from the account's cash. */
export function CompactFundingControl({
  external,
  onExternalChange,
  shortfall,
  onTopUp,
  disabled,
}: {
  external: boolean;
  onExternalChange: (value: boolean) => void;
  shortfall: Shortfall | null;
  onTopUp: () => void;
  disabled?: boolean;
}) {
  return (
    <div className="space-y-1 rounded-md border p-2 text-sm">
      <label className="flex items-center gap-2" title={T.EXTERNAL_HINT}>
        <input type="checkbox" checked={external} disabled={disabled} onChange={(e) => onExternalChange(e.target.checked)} />
        {T.EXTERNAL_LABEL}
      </label>
      {shortfall && (
        <div className="space-y-1" role="alert">
          <p className="text-xs text-muted-foreground">{fillText(T.AVAILABLE, { amount: formatMoney(shortfall.available) })}</p>
          <p className="text-destructive">{fillText(T.SHORTFALL, { amount: formatMoney(shortfall.shortfall) })}</p>
          <Button type="button" size="sm" variant="outline" disabled={disabled} onClick={onTopUp}>
            {fillText(T.TOP_UP, { amount: formatMoney(shortfall.shortfall) })}
          </Button>
        </div>
      )}
    </div>
  );
}
