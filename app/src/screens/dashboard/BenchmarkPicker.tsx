import { useRef, useState, type FormEvent } from 'react';
import type { BenchmarkState } from '../../lib/returns/performance';
import {
  BENCHMARK_PRESETS,
  benchmarkTickerSchema,
  isBenchmarkPreset,
  setBenchmarkTicker,
  setSubPortfolioBenchmark,
} from '../../lib/settings/settings';
import { Button } from '../../ui/kit/Button';
import { Input } from '../../ui/kit/Input';
import { Select } from '../../ui/kit/Select';
import { showAndFocusFirstInvalid } from '../../ui/focusFirstInvalid';
import { fillText, UI_TEXTS } from '../../ui/texts';

const TEXTS = UI_TEXTS.PL.DASHBOARD.BENCHMARK;
const INHERIT = '__inherit__';
const CUSTOM = '__custom__';

/** A ticker's preset label, else the ticker itself. */
export function benchmarkLabel(ticker: string): string {
  return BENCHMARK_PRESETS.find((p) => p.ticker === ticker)?.label ?? ticker;
}

export interface BenchmarkPickerProps {
  benchmark: BenchmarkState | null;
  /** The selected sub-portfolio's id, or null for the whole portfolio. */
  subPortfolioId: string | null;
  onBenchmarkChange?: () => void;
}

/** The benchmark of the shown portfolio: a preset, the inherited one (sub-portfolios) or a ticker of one's own. */
export function BenchmarkPicker({ benchmark, subPortfolioId, onBenchmarkChange }: BenchmarkPickerProps) {
  const isSubPortfolio = subPortfolioId !== null;
  // The last benchmark given stays visible while the figures reload.
  const [last, setLast] = useState<BenchmarkState | null>(benchmark);
  if (benchmark && benchmark !== last) setLast(benchmark);
  const [pending, setPending] = useState<string | null>(null);
  const [customOpen, setCustomOpen] = useState(false);
  const [custom, setCustom] = useState('');
  const [customError, setCustomError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const select = useRef<HTMLSelectElement>(null);

  const stored = last ? (isSubPortfolio && last.inherited ? INHERIT : last.ticker) : null;
  // The choice in flight is shown until the figures report it.
  if (pending !== null && pending === stored) setPending(null);
  if (!last) return null;

  const save = async (value: string) => {
    setSaveError(null);
    setPending(value);
    try {
      if (!isSubPortfolio) {
        if (value === INHERIT) return;
        await setBenchmarkTicker(value);
      } else {
        await setSubPortfolioBenchmark(subPortfolioId, value === INHERIT ? null : value);
      }
      onBenchmarkChange?.();
    } catch (error) {
      console.error('[BENCHMARK] Saving the choice failed:', error);
      setPending(null);
      setSaveError(TEXTS.SAVE_ERROR);
    }
  };

  const onSelect = (value: string) => {
    if (value === CUSTOM) {
      setCustomOpen(true);
      setCustomError(null);
      return;
    }
    setCustomOpen(false);
    void save(value);
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    const parsed = benchmarkTickerSchema.safeParse(custom);
    if (!parsed.success) {
      const message = parsed.error.issues[0]?.message ?? null;
      showAndFocusFirstInvalid(() => setCustomError(message), event.currentTarget as HTMLFormElement);
      return;
    }
    // The form goes with the field or button that had the focus: the focus goes back to the select.
    select.current?.focus();
    setCustomOpen(false);
    setCustom('');
    setCustomError(null);
    void save(parsed.data);
  };

  const current = customOpen ? CUSTOM : (pending ?? stored ?? last.ticker);
  const showOwn = !(isSubPortfolio && last.inherited) && !isBenchmarkPreset(last.ticker);
  return (
    <div className="space-y-1.5">
      <label className="flex flex-wrap items-center gap-2 text-sm">
        <span className="text-muted-foreground">{TEXTS.SELECT_LABEL}</span>
        <Select
          ref={select}
          value={current}
          onChange={(event) => onSelect(event.target.value)}
          className="w-auto min-w-48"
          data-testid="benchmark-picker"
        >
          {isSubPortfolio && (
            <option value={INHERIT}>{fillText(TEXTS.INHERIT, { name: benchmarkLabel(last.globalTicker) })}</option>
          )}
          {BENCHMARK_PRESETS.map((preset) => (
            <option key={preset.ticker} value={preset.ticker}>
              {preset.label}
            </option>
          ))}
          {showOwn && <option value={last.ticker}>{last.ticker}</option>}
          {pending !== null && pending !== INHERIT && pending !== last.ticker && !isBenchmarkPreset(pending) && (
            <option value={pending}>{pending}</option>
          )}
          <option value={CUSTOM}>{TEXTS.CUSTOM}</option>
        </Select>
      </label>
      {customOpen && (
        <form className="flex flex-wrap items-start gap-2" onSubmit={onSubmit} data-testid="benchmark-custom-form">
          <div>
            <Input
              value={custom}
              placeholder={TEXTS.CUSTOM_PLACEHOLDER}
              className="w-40 uppercase"
              onChange={(event) => setCustom(event.target.value.toUpperCase())}
              aria-label={TEXTS.CUSTOM}
              data-testid="benchmark-custom-input"
              error={customError}
            />
          </div>
          <Button type="submit" size="sm">
            {TEXTS.CUSTOM_SAVE}
          </Button>
        </form>
      )}
      {saveError && <p role="alert" className="text-xs text-destructive">{saveError}</p>}
    </div>
  );
}
