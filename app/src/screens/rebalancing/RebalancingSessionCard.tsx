import { useCallback, useLayoutEffect, useRef } from 'react';
import type { useRebalancingSession } from '../../lib/rebalancing/hooks';
import type { SessionBlocker, SessionWarning, TolerancePreset } from '../../lib/rebalancing/ops';
import { splitKey } from '../../lib/rebalancing/rebalancing';
import { BaseCard } from '../../ui/kit/BaseCard';
import { Button } from '../../ui/kit/Button';
import { readTypedNumber, typedNumbersRead, type TypedNumberRules } from '../../lib/money/typedNumber';
import { DecimalInput } from '../../ui/kit/DecimalInput';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { RebalancingResult } from './RebalancingResult';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { useActionChoice } from '../../ui/useActionChoice';

const T = UI_TEXTS.PL.REBALANCING;
const RETIREMENT_STATE_TEXTS: Readonly<Record<string, string>> = T.RETIREMENT_STATE_TEXTS;
const TOLERANCE_PRESETS = T.TOLERANCE_PRESETS;
// The rules the session's own check applies, so the field names a wrong text in the same words.
const AMOUNT: TypedNumberRules = { maxDecimals: 2, example: '5000 lub 5000,50' };
const SMALL_AMOUNT: TypedNumberRules = { maxDecimals: 2, example: '5 lub 2,5' };
const PRICE: TypedNumberRules = { maxDecimals: 6, example: '123,45' };
/** An override reads as a number of zero: no price, and the field says so, not only the plan's blocker. */
const OVERRIDE_NOT_POSITIVE = 'Wartość musi być większa od zera';
const overrideMessage = (text: string | undefined): string | null => {
  const read = text === undefined || text.trim() === '' ? null : readTypedNumber(text, PRICE);
  return read?.ok && read.number === 0 ? OVERRIDE_NOT_POSITIVE : null;
};

type Session = ReturnType<typeof useRebalancingSession>;

function blockerText(b: SessionBlocker, accountName: (id: string) => string): string {
  const B = T.BLOCKERS;
  switch (b.code) {
    case 'NO_TARGETS':
    case 'INVALID_DOPLATA':
    case 'INVALID_TOLERANCE':
    case 'VALUATION_FAILED':
      return B[b.code];
    case 'TARGETS_SUM':
      return fillText(B.TARGETS_SUM, { total: (b.total ?? '').replace('.', ',') });
    case 'MISSING_PRICE':
      return fillText(B.MISSING_PRICE, { ticker: b.ticker ?? '' });
    case 'INVALID_OVERRIDE': {
      if (b.kind === 'price') return fillText(B.INVALID_PRICE, { ticker: b.key ?? '' });
      const [accountId, ticker] = splitKey(b.key ?? '');
      return fillText(B.INVALID_AVG_PRICE, { ticker, account: accountName(accountId) });
    }
    default:
      return b.message ? `${b.code}: ${b.message}` : b.code;
  }
}

function warningText(w: SessionWarning, accountName: (id: string) => string): string | null {
  const account = accountName(w.accountId ?? '');
  const ticker = w.ticker ?? '';
  switch (w.code) {
    case 'RETIREMENT_LIMIT':
      return fillText(T.WARNINGS.RETIREMENT_LIMIT, {
        account,
        state: RETIREMENT_STATE_TEXTS[w.state ?? ''] ?? w.state ?? '',
      });
    case 'OKI_NO_LIMIT':
      return fillText(T.WARNINGS.OKI_NO_LIMIT, { account });
    case 'OKI_UNPRICED_HOLDING':
      return fillText(T.WARNINGS.OKI_UNPRICED_HOLDING, { account, ticker });
    case 'NOT_AVAILABLE':
      return fillText(T.WARNINGS.NOT_AVAILABLE, { ticker });
    case 'OUTSIDE_STRATEGY':
      return null;
  }
}

/**
 * A control of the overrides that leaves the page while it has the focus (a remove button once its
 * override is gone, a row once it is no longer needed, the picker once nothing is left to add) would
 * drop the focus to the page's body. It goes instead to the field of the override last added or
 * removed, else to the picker.
 */
function useOverrideFocus() {
  const picker = useRef<HTMLSelectElement | null>(null);
  const lastField = useRef<string | null>(null);
  const dropped = useRef(false);
  // Called as the control leaves the page (or its ref is renewed), while it still holds the focus.
  const keep = useCallback((element: HTMLElement | null) => () => {
    if (element !== null && element === document.activeElement) dropped.current = true;
  }, []);
  const keepPicker = useCallback(
    (element: HTMLSelectElement | null) => {
      picker.current = element;
      return keep(element);
    },
    [keep],
  );
  useLayoutEffect(() => {
    if (!dropped.current) return;
    dropped.current = false;
    if (document.activeElement !== null && document.activeElement !== document.body) return;
    const field = lastField.current === null ? null : document.getElementById(lastField.current);
    (field ?? picker.current)?.focus();
  });
  // The field that takes the focus should the control that has it leave the page.
  const aim = useCallback((id: string) => {
    lastField.current = id;
  }, []);
  return { keep, keepPicker, aim };
}

/** One override: its field and, while it holds a text, the button that removes it. */
function OverrideRow({
  id,
  label,
  value,
  onChange,
  removeLabel,
  keep,
  aim,
}: {
  id: string;
  label: string;
  value: string | undefined;
  onChange: (text: string | null) => void;
  removeLabel: string;
} & Pick<ReturnType<typeof useOverrideFocus>, 'keep' | 'aim'>) {
  return (
    <div className="flex items-end gap-2">
      <div className="flex flex-1 flex-col gap-1">
        <Label htmlFor={id}>{label}</Label>
        <DecimalInput id={id} ref={keep} rules={PRICE} value={value ?? ''} error={overrideMessage(value)} onChange={(e) => onChange(e.target.value)} />
      </div>
      {value !== undefined && (
        <Button
          ref={keep}
          variant="outline"
          onClick={() => {
            aim(id);
            onChange(null);
          }}
        >
          {removeLabel}
        </Button>
      )}
    </div>
  );
}

function Overrides({ session, accountName }: { session: Session; accountName: (id: string) => string }) {
  const { form, overrideRows, overrideOptions } = session;
  const { keep, keepPicker, aim } = useOverrideFocus();
  // Each choice adds a row and takes the focus to its field: stepping through them with the arrow keys adds nothing.
  const addOverride = useActionChoice((value) => {
    const [kind, key] = [value.slice(0, 1), value.slice(2)];
    if (kind === 'p') {
      aim(`override-price-${key}`);
      session.setPriceOverride(key, '');
    }
    if (kind === 'a') {
      aim(`override-avg-${key}`);
      session.setAvgPriceOverride(key, '');
    }
  });
  const priceRows = overrideRows.price;
  const avgRows = overrideRows.avgPrice;
  const priceOptions = overrideOptions.price.filter((t) => !priceRows.includes(t));
  const avgOptions = overrideOptions.avgPrice.filter((k) => !avgRows.includes(k));
  if (priceRows.length + avgRows.length + priceOptions.length + avgOptions.length === 0) return null;
  return (
    <div className="flex flex-col gap-2">
      <div className="font-medium">{T.OVERRIDES}</div>
      {priceRows.map((ticker) => (
        <OverrideRow
          key={`p-${ticker}`}
          id={`override-price-${ticker}`}
          label={fillText(T.PRICE_ROW, { ticker })}
          value={form.priceOverrides[ticker]}
          onChange={(text) => session.setPriceOverride(ticker, text)}
          removeLabel={fillText(T.REMOVE_PRICE, { ticker })}
          keep={keep}
          aim={aim}
        />
      ))}
      {avgRows.map((key) => {
        const [accountId, ticker] = splitKey(key);
        return (
          <OverrideRow
            key={`a-${key}`}
            id={`override-avg-${key}`}
            label={fillText(T.AVG_ROW, { ticker, account: accountName(accountId) })}
            value={form.avgPriceOverrides[key]}
            onChange={(text) => session.setAvgPriceOverride(key, text)}
            removeLabel={fillText(T.REMOVE_AVG, { ticker })}
            keep={keep}
            aim={aim}
          />
        );
      })}
      {priceOptions.length + avgOptions.length > 0 && (
        <Select
          ref={keepPicker}
          aria-label={T.OVERRIDE_OTHER}
          {...addOverride}
        >
          <option value="">{T.OVERRIDE_OTHER}</option>
          {priceOptions.map((t) => (
            <option key={`p:${t}`} value={`p:${t}`}>
              {fillText(T.OPTION_PRICE, { ticker: t })}
            </option>
          ))}
          {avgOptions.map((k) => {
            const [accountId, ticker] = splitKey(k);
            return (
              <option key={`a:${k}`} value={`a:${k}`}>
                {fillText(T.OPTION_AVG, { ticker, account: accountName(accountId) })}
              </option>
            );
          })}
        </Select>
      )}
    </div>
  );
}

export function RebalancingSessionCard({ session }: { session: Session }) {
  const { form, preview, result, stale, loading, accounts } = session;
  const accountName = (id: string) => accounts.find((a) => a.id === id)?.name ?? id;
  const preset = TOLERANCE_PRESETS.find((p) => p.value === form.preset) ?? TOLERANCE_PRESETS[0];
  const warnings = preview.warnings
    .map((w) => warningText(w, accountName))
    .filter((line): line is string => line !== null);
  const outside = preview.warnings.filter((w) => w.code === 'OUTSIDE_STRATEGY');
  // A number too large to hold is no plan: "Oblicz" waits until every field reads.
  const numbersRead = typedNumbersRead(
    [form.doplata, AMOUNT],
    [form.threshold, SMALL_AMOUNT],
    [form.minTrade, AMOUNT],
    ...[...Object.values(form.priceOverrides), ...Object.values(form.avgPriceOverrides)].map((text) => [text, PRICE] as const),
  );
  return (
    <BaseCard title={T.SESSION_CARD} data-testid="rebalancing-session">
      <div className="flex flex-col gap-3">
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-4">
          <div className="flex flex-col gap-1">
            <Label htmlFor="rebalancing-doplata">{T.DOPLATA}</Label>
            <DecimalInput
              id="rebalancing-doplata"
              placeholder="0"
              rules={AMOUNT}
              value={form.doplata}
              // The engine reads the top-up more strictly than the field ("1000," is no amount to it): the
              // field is then marked too, not only the line under the form.
              error={preview.blockers.some((b) => b.code === 'INVALID_DOPLATA') ? T.BLOCKERS.INVALID_DOPLATA : undefined}
              onChange={(e) => session.setDoplata(e.target.value)}
            />
          </div>
          <div className="flex flex-col gap-1">
            <Label htmlFor="rebalancing-preset">{T.TOLERANCE}</Label>
            <Select
              id="rebalancing-preset"
              value={form.preset}
              onChange={(e) => session.setTolerance({ preset: e.target.value as TolerancePreset })}
            >
              {TOLERANCE_PRESETS.map((p) => (
                <option key={p.value} value={p.value}>
                  {p.label}
                </option>
              ))}
            </Select>
          </div>
          <div className="flex flex-col gap-1">
            <Label htmlFor="rebalancing-threshold">{fillText(T.THRESHOLD, { unit: preset.unit })}</Label>
            <DecimalInput
              id="rebalancing-threshold"
              rules={SMALL_AMOUNT}
              value={form.threshold}
              onChange={(e) => session.setTolerance({ threshold: e.target.value })}
            />
          </div>
          <div className="flex flex-col gap-1">
            <Label htmlFor="rebalancing-min-trade">{T.MIN_TRADE}</Label>
            <DecimalInput
              id="rebalancing-min-trade"
              rules={AMOUNT}
              value={form.minTrade}
              onChange={(e) => session.setTolerance({ minTrade: e.target.value })}
            />
          </div>
        </div>
        <p className="text-sm text-muted-foreground">{T.SESSION_NOTE}</p>
        {preview.blockers.length > 0 && (
          <ul data-testid="rebalancing-blockers" className="text-sm text-destructive wrap-anywhere">
            {preview.blockers.map((b, i) => (
              <li key={i}>{blockerText(b, accountName)}</li>
            ))}
          </ul>
        )}
        {warnings.length > 0 && (
          <ul data-testid="rebalancing-warnings" className="text-sm text-warning wrap-anywhere">
            {warnings.map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
        )}
        <Overrides session={session} accountName={accountName} />
        <div>
          <Button onClick={session.calculate} disabled={loading || preview.blockers.length > 0 || !numbersRead}>
            {loading ? T.LOADING : T.CALCULATE}
          </Button>
        </div>
        {result && (
          <RebalancingResult
            output={result.output}
            pricesAsOf={result.pricesAsOf}
            stale={stale}
            accounts={accounts}
            preset={form.preset}
          />
        )}
        {outside.length > 0 && (
          <div className="text-sm wrap-anywhere">
            <div className="font-medium">{T.OUTSIDE_TITLE}</div>
            <p className="text-muted-foreground">{T.OUTSIDE_NOTE}</p>
            <ul>
              {outside.map((w) => (
                <li key={`${w.accountId}|${w.ticker}`}>
                  {fillText(T.OUTSIDE_LINE, { ticker: w.ticker ?? '', account: accountName(w.accountId ?? '') })}
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>
    </BaseCard>
  );
}

