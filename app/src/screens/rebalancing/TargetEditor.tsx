import { useState } from 'react';
import type { useRebalancingStrategy } from '../../lib/rebalancing/hooks';
import type { CurrentWeights } from '../../lib/rebalancing/ops';
import { Button } from '../../ui/kit/Button';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { formatPercentPl } from './format';
import { fillText, UI_TEXTS } from '../../ui/texts';

const T = UI_TEXTS.PL.REBALANCING;

type Strategy = ReturnType<typeof useRebalancingStrategy>;

/** One target's percentage: typed freely, stored when the field is left. */
function PercentField({ strategy, ticker, stored }: { strategy: Strategy; ticker: string; stored: string }) {
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shown = text ?? stored.replace('.', ',');
  const save = async () => {
    if (text === null) return;
    const result = await strategy.setTargetPct(ticker, text);
    if (result.success) {
      setText(null);
      setError(null);
    } else {
      setError(result.error);
    }
  };
  return (
    <div className="flex flex-col gap-1">
      <Input
        aria-label={fillText(T.TARGET_PCT, { ticker })}
        className="w-24"
        inputMode="decimal"
        value={shown}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => void save()}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void save();
        }}
      />
      {error && <span className="text-xs text-red-600">{error}</span>}
    </div>
  );
}

const percent = (weight: string | null | undefined) =>
  weight === undefined || weight === null ? '—' : `${formatPercentPl(weight)}%`;

/** What may still become a target: the held ones first, largest holding first, then the rest by ticker. */
function candidatesOf(strategy: Strategy, held: readonly string[]) {
  const taken = new Set(strategy.targets.map((t) => t.ticker));
  const rank = new Map(held.map((ticker, i) => [ticker, i]));
  const rankOf = (ticker: string) => rank.get(ticker) ?? held.length;
  return strategy.catalog
    .filter((c) => !taken.has(c.ticker))
    .sort((a, b) => rankOf(a.ticker) - rankOf(b.ticker) || (a.ticker < b.ticker ? -1 : a.ticker > b.ticker ? 1 : 0));
}

/** Held groups without a target: what the session leaves alone. */
function OutsideHoldings({ weights }: { weights: CurrentWeights }) {
  if (weights.outside.length === 0) return null;
  return (
    <div data-testid="outside-holdings" className="text-sm">
      <div className="flex flex-wrap items-baseline gap-2">
        <span className="font-medium">{T.OUTSIDE_STRATEGY}</span>
        <span className="text-muted-foreground">
          {T.CURRENT} {percent(weights.outsideTotal)}
        </span>
      </div>
      <ul className="flex flex-wrap gap-x-4 gap-y-1 text-muted-foreground">
        {weights.outside.map((o) => (
          <li key={o.ticker}>
            {o.ticker} {percent(o.weight)}
          </li>
        ))}
      </ul>
    </div>
  );
}

export function TargetEditor({ strategy, weights }: { strategy: Strategy; weights: CurrentWeights }) {
  const names = new Map(strategy.catalog.map((c) => [c.ticker, c.name]));
  const candidates = candidatesOf(strategy, weights.held);
  const sum = strategy.sum;
  return (
    <div className="flex flex-col gap-3">
      <ul className="flex flex-col gap-2">
        {strategy.targets.map((target, i) => {
          const weight = weights.targets[target.ticker];
          return (
            <li key={target.ticker} data-testid="target-row" className="flex flex-wrap items-center gap-2 border-b pb-2">
              <div className="min-w-40 flex-1">
                <div className="font-medium">{target.ticker}</div>
                <div className="text-xs text-muted-foreground">{names.get(target.ticker) ?? ''}</div>
              </div>
              <span className="text-sm text-muted-foreground">
                {T.CURRENT} {percent(weight)}
              </span>
              <PercentField strategy={strategy} ticker={target.ticker} stored={target.targetPct} />
              <Button
                variant="outline"
                size="sm"
                aria-label={fillText(T.MOVE_UP, { ticker: target.ticker })}
                disabled={i === 0}
                onClick={() => void strategy.moveTarget(target.ticker, 'up')}
              >
                ↑
              </Button>
              <Button
                variant="outline"
                size="sm"
                aria-label={fillText(T.MOVE_DOWN, { ticker: target.ticker })}
                disabled={i === strategy.targets.length - 1}
                onClick={() => void strategy.moveTarget(target.ticker, 'down')}
              >
                ↓
              </Button>
              <Button
                variant="outline"
                size="sm"
                aria-label={fillText(T.REMOVE_TARGET, { ticker: target.ticker })}
                onClick={() => void strategy.removeTarget(target.ticker)}
              >
                ✕
              </Button>
            </li>
          );
        })}
      </ul>
      <OutsideHoldings weights={weights} />
      <p className="text-xs text-muted-foreground">{T.CURRENT_NOTE}</p>
      <p
        data-testid="target-sum"
        className={sum.status === 'complete' ? 'text-sm text-green-700' : 'text-sm text-amber-700'}
      >
        {fillText(T.SUM, { total: formatPercentPl(sum.total) })} —{' '}
        {sum.status === 'complete'
          ? T.SUM_COMPLETE
          : sum.status === 'under'
            ? fillText(T.SUM_UNDER, { diff: formatPercentPl(sum.diff) })
            : fillText(T.SUM_OVER, { diff: formatPercentPl(sum.diff) })}
      </p>
      <div className="flex flex-col gap-1">
        <Label htmlFor="rebalancing-add-target">{T.ADD_TARGET}</Label>
        <Select
          id="rebalancing-add-target"
          value=""
          onChange={(e) => {
            if (e.target.value) void strategy.addTarget(e.target.value);
          }}
        >
          <option value="">{T.ADD_TARGET}</option>
          {candidates.map((c) => (
            <option key={c.ticker} value={c.ticker}>
              {c.ticker} — {c.name}
            </option>
          ))}
        </Select>
      </div>
      {strategy.error && <p className="text-sm text-red-600">{strategy.error}</p>}
    </div>
  );
}
