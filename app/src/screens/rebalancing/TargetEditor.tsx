import { useState } from 'react';
import type { useRebalancingStrategy } from '../../lib/rebalancing/hooks';
import { Button } from '../../ui/kit/Button';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { formatPercentPl } from './format';
import { REBALANCING_TEXTS as T } from './texts';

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
        aria-label={T.TARGET_PCT(ticker)}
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

export function TargetEditor({ strategy, weights }: { strategy: Strategy; weights: Record<string, string | null> }) {
  const names = new Map(strategy.catalog.map((c) => [c.ticker, c.name]));
  const taken = new Set(strategy.targets.map((t) => t.ticker));
  const candidates = strategy.catalog.filter((c) => !taken.has(c.ticker));
  const sum = strategy.sum;
  return (
    <div className="flex flex-col gap-3">
      <ul className="flex flex-col gap-2">
        {strategy.targets.map((target, i) => {
          const weight = weights[target.ticker];
          return (
            <li key={target.ticker} data-testid="target-row" className="flex flex-wrap items-center gap-2 border-b pb-2">
              <div className="min-w-40 flex-1">
                <div className="font-medium">{target.ticker}</div>
                <div className="text-xs text-muted-foreground">{names.get(target.ticker) ?? ''}</div>
              </div>
              <span className="text-sm text-muted-foreground">
                {T.CURRENT} {weight === undefined || weight === null ? '—' : `${formatPercentPl(weight)}%`}
              </span>
              <PercentField strategy={strategy} ticker={target.ticker} stored={target.targetPct} />
              <Button
                variant="outline"
                size="sm"
                aria-label={T.MOVE_UP(target.ticker)}
                disabled={i === 0}
                onClick={() => void strategy.moveTarget(target.ticker, 'up')}
              >
                ↑
              </Button>
              <Button
                variant="outline"
                size="sm"
                aria-label={T.MOVE_DOWN(target.ticker)}
                disabled={i === strategy.targets.length - 1}
                onClick={() => void strategy.moveTarget(target.ticker, 'down')}
              >
                ↓
              </Button>
              <Button
                variant="outline"
                size="sm"
                aria-label={T.REMOVE_TARGET(target.ticker)}
                onClick={() => void strategy.removeTarget(target.ticker)}
              >
                ✕
              </Button>
            </li>
          );
        })}
      </ul>
      <p
        data-testid="target-sum"
        className={sum.status === 'complete' ? 'text-sm text-green-700' : 'text-sm text-amber-700'}
      >
        {T.SUM(formatPercentPl(sum.total))} —{' '}
        {sum.status === 'complete'
          ? T.SUM_COMPLETE
          : sum.status === 'under'
            ? T.SUM_UNDER(formatPercentPl(sum.diff))
            : T.SUM_OVER(formatPercentPl(sum.diff))}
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
