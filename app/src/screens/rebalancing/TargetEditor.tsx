import { useEffect, useId, useRef, useState } from 'react';
import type { useRebalancingStrategy } from '../../lib/rebalancing/hooks';
import type { CurrentWeights } from '../../lib/rebalancing/ops';
import type { WriteResult } from '../../lib/rebalancing/rebalancing';
import { Button } from '../../ui/kit/Button';
import { Input } from '../../ui/kit/Input';
import { Combobox } from '../../ui/kit/Combobox';
import { Label } from '../../ui/kit/Label';
import { formatPercentPl } from './format';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { useFocusAfterRemoval } from '../../ui/useFocusAfterRemoval';

const T = UI_TEXTS.PL.REBALANCING;
const PICKER_ID = 'rebalancing-add-target';

type Strategy = ReturnType<typeof useRebalancingStrategy>;

/** One target's percentage: typed freely, stored when the field is left (Enter leaves it). */
function PercentField({ strategy, ticker, stored }: { strategy: Strategy; ticker: string; stored: string }) {
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const errorId = useId();
  const storedShown = stored.replace('.', ',');
  const shown = text ?? storedShown;
  const save = async () => {
    // Left unchanged: the field already shows what is stored, so an earlier refusal no longer applies.
    if (text === null || text.trim() === storedShown) {
      setText(null);
      setError(null);
      return;
    }
    const result = await strategy.setTargetPct(ticker, text);
    // Either way the field shows what is stored: the new value, or the old one after a refusal.
    setText(null);
    setError(result.success ? null : result.error || T.SAVE_ERROR);
  };
  return (
    <div className="flex flex-col gap-1">
      <div className="flex w-28 items-center gap-1">
        <Input
          aria-label={fillText(T.TARGET_PCT, { ticker })}
          inputMode="decimal"
          value={shown}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => void save()}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
          }}
        />
        <span className="text-sm text-muted-foreground">%</span>
      </div>
      {error && (
        <span id={errorId} role="alert" className="text-xs text-destructive">
          {error}
        </span>
      )}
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

/** The picker of what may still become a target, and its "Dodaj". */
function AddTarget({ strategy, candidates }: { strategy: Strategy; candidates: { ticker: string; name: string }[] }) {
  const [chosen, setChosen] = useState('');
  const [error, setError] = useState<string | null>(null);
  const options = candidates.map((c) => ({
    value: c.ticker,
    label: fillText(T.CANDIDATE, { ticker: c.ticker, name: c.name }),
    title: fillText(T.CANDIDATE, { ticker: c.ticker, name: c.name }),
  }));
  const pickable = candidates.some((c) => c.ticker === chosen);
  const add = async () => {
    if (!pickable) return;
    const result = await strategy.addTarget(chosen);
    if (result.success) {
      setChosen('');
      setError(null);
    } else {
      setError(result.error || T.SAVE_ERROR);
    }
  };
  return (
    <div className="flex flex-col gap-1">
      <Label htmlFor={PICKER_ID}>{T.PICKER_LABEL}</Label>
      <div className="flex flex-wrap items-start gap-2">
        <Combobox
          id={PICKER_ID}
          className="min-w-56 flex-1"
          options={options}
          value={chosen}
          onChange={setChosen}
          placeholder={T.PICKER_PLACEHOLDER}
          emptyMessage={T.PICKER_EMPTY}
        />
        <Button disabled={!pickable} onClick={() => void add()}>
          {T.ADD_TARGET}
        </Button>
      </div>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

export function TargetEditor({ strategy, weights }: { strategy: Strategy; weights: CurrentWeights }) {
  const names = new Map(strategy.catalog.map((c) => [c.ticker, c.name]));
  const candidates = candidatesOf(strategy, weights.held);
  const sum = strategy.sum;
  // A failed move or removal is shown on its own row.
  const [rowError, setRowError] = useState<{ ticker: string; message: string } | null>(null);
  const change = async (ticker: string, run: () => Promise<WriteResult>) => {
    const result = await run();
    setRowError(result.success ? null : { ticker, message: result.error || T.SAVE_ERROR });
    return result.success;
  };
  // A removed row takes its focused button with it: the focus goes to the row now in its place, or to
  // the picker when none is left.
  const list = useRef<HTMLUListElement>(null);
  const afterRemoval = useFocusAfterRemoval(list, () => document.getElementById(PICKER_ID));
  // A move that brings its row to the top or the bottom disables the button pressed, and the browser
  // drops the focus of a disabled button: it goes to the row's other move button instead (and back to
  // the pressed one should the row's move have dropped it).
  const moving = useRef<{ ticker: string; index: number; direction: 'up' | 'down' } | null>(null);
  const move = async (ticker: string, index: number, direction: 'up' | 'down') => {
    moving.current = { ticker, index, direction };
    if (!(await change(ticker, () => strategy.moveTarget(ticker, direction)))) moving.current = null;
  };
  useEffect(() => {
    const moved = moving.current;
    if (!moved || strategy.targets.findIndex((t) => t.ticker === moved.ticker) === moved.index) return;
    moving.current = null;
    const row = [...(list.current?.querySelectorAll<HTMLElement>('[data-row-key]') ?? [])].find(
      (r) => r.dataset.rowKey === moved.ticker,
    );
    const pressed = row?.querySelector<HTMLButtonElement>(`[data-action="move-${moved.direction}"]`);
    const active = document.activeElement;
    if (!row || !pressed || (active !== pressed && active !== null && active !== document.body)) return;
    const other = `[data-action="move-${moved.direction === 'up' ? 'down' : 'up'}"]`;
    (pressed.disabled ? row.querySelector<HTMLElement>(other) : pressed)?.focus();
  });
  return (
    <div className="flex flex-col gap-3">
      <AddTarget strategy={strategy} candidates={candidates} />
      {strategy.targets.length === 0 && <p className="text-sm text-muted-foreground">{T.EDITOR_EMPTY}</p>}
      <ul ref={list} className="flex flex-col gap-2">
        {strategy.targets.map((target, i) => {
          const weight = weights.targets[target.ticker];
          return (
            <li
              key={target.ticker}
              data-testid="target-row"
              data-row-key={target.ticker}
              className="flex flex-wrap items-center gap-2 border-b pb-2">
              <div className="min-w-40 flex-1 wrap-anywhere">
                <div className="font-medium">{target.ticker}</div>
                <div className="text-xs text-muted-foreground">{names.get(target.ticker) ?? T.NOT_IN_CATALOG}</div>
              </div>
              <PercentField strategy={strategy} ticker={target.ticker} stored={target.targetPct} />
              <span className="text-sm text-muted-foreground">
                {T.CURRENT} {percent(weight)}
              </span>
              <Button
                variant="outline"
                size="sm"
                aria-label={fillText(T.MOVE_UP, { ticker: target.ticker })}
                data-action="move-up"
                disabled={i === 0}
                onClick={() => void move(target.ticker, i, 'up')}
              >
                ↑
              </Button>
              <Button
                variant="outline"
                size="sm"
                aria-label={fillText(T.MOVE_DOWN, { ticker: target.ticker })}
                data-action="move-down"
                disabled={i === strategy.targets.length - 1}
                onClick={() => void move(target.ticker, i, 'down')}
              >
                ↓
              </Button>
              <Button
                variant="outline"
                size="sm"
                aria-label={fillText(T.REMOVE_TARGET, { ticker: target.ticker })}
                data-action="remove"
                onClick={(e) => {
                  afterRemoval.opened(e.currentTarget);
                  void change(target.ticker, () => strategy.removeTarget(target.ticker));
                }}
              >
                ✕
              </Button>
              {rowError?.ticker === target.ticker && (
                <p role="alert" className="w-full text-xs text-destructive">
                  {rowError.message}
                </p>
              )}
            </li>
          );
        })}
      </ul>
      <OutsideHoldings weights={weights} />
      <p className="text-xs text-muted-foreground">{T.CURRENT_NOTE}</p>
      {/* The sum changes with every saved percentage: a screen reader is told the new one. */}
      <p data-testid="target-sum" role="status" className="flex flex-wrap gap-x-3 text-sm">
        <span className="font-medium">{fillText(T.SUM, { total: formatPercentPl(sum.total) })}</span>
        <span className={sum.status === 'complete' ? 'text-success' : 'text-warning'}>
          {sum.status === 'complete'
            ? T.SUM_COMPLETE
            : fillText(sum.status === 'under' ? T.SUM_UNDER : T.SUM_OVER, { diff: formatPercentPl(sum.diff) })}
        </span>
      </p>
    </div>
  );
}
