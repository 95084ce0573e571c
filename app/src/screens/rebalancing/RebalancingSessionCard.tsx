import type { useRebalancingSession } from '../../lib/rebalancing/hooks';
import type { SessionBlocker, SessionWarning, TolerancePreset } from '../../lib/rebalancing/ops';
import { splitKey } from '../../lib/rebalancing/rebalancing';
import { BaseCard } from '../../ui/kit/BaseCard';
import { Button } from '../../ui/kit/Button';
import { Input } from '../../ui/kit/Input';
import { Label } from '../../ui/kit/Label';
import { Select } from '../../ui/kit/Select';
import { RebalancingResult } from './RebalancingResult';
import { REBALANCING_TEXTS as T, RETIREMENT_STATE_TEXTS, TOLERANCE_PRESETS } from './texts';

type Session = ReturnType<typeof useRebalancingSession>;

function blockerText(b: SessionBlocker, accountName: (id: string) => string): string {
  switch (b.code) {
    case 'NO_TARGETS':
      return 'Brak celów strategii — dodaj je poniżej';
    case 'TARGETS_SUM':
      return `Cele sumują się do ${(b.total ?? '').replace('.', ',')}% zamiast 100%`;
    case 'MISSING_PRICE':
      return `Brak ceny ${b.ticker} — podaj ją w nadpisaniach`;
    case 'INVALID_DOPLATA':
      return 'Nieprawidłowa kwota dopłaty';
    case 'INVALID_TOLERANCE':
      return 'Nieprawidłowy próg tolerancji lub minimalna transakcja';
    case 'VALUATION_FAILED':
      return 'Nie udało się wycenić portfela — odśwież stronę';
    case 'INVALID_OVERRIDE': {
      if (b.kind === 'price') return `Nieprawidłowa cena ${b.key}`;
      const [accountId, ticker] = splitKey(b.key ?? '');
      return `Nieprawidłowa średnia cena ${ticker} (${accountName(accountId)})`;
    }
    default:
      return b.message ? `${b.code}: ${b.message}` : b.code;
  }
}

function warningText(w: SessionWarning, accountName: (id: string) => string): string | null {
  const account = accountName(w.accountId ?? '');
  switch (w.code) {
    case 'RETIREMENT_LIMIT':
      return `${account}: ${RETIREMENT_STATE_TEXTS[w.state ?? ''] ?? w.state} — konto nie dostanie dopłaty`;
    case 'OKI_NO_LIMIT':
      return `${account}: brak limitu wartości OKI — konto nie dostanie dopłaty (ustaw w Ustawieniach → Konta)`;
    case 'OKI_UNPRICED_HOLDING':
      return `${account}: brak ceny ${w.ticker} — nie da się policzyć wartości OKI, konto nie dostanie dopłaty`;
    case 'NOT_AVAILABLE':
      return `${w.ticker} nie jest dostępny na żadnym koncie`;
    case 'OUTSIDE_STRATEGY':
      return null;
  }
}

function Overrides({ session, accountName }: { session: Session; accountName: (id: string) => string }) {
  const { form, overrideRows, overrideOptions } = session;
  const priceRows = overrideRows.price;
  const avgRows = overrideRows.avgPrice;
  const priceOptions = overrideOptions.price.filter((t) => !priceRows.includes(t));
  const avgOptions = overrideOptions.avgPrice.filter((k) => !avgRows.includes(k));
  if (priceRows.length + avgRows.length + priceOptions.length + avgOptions.length === 0) return null;
  return (
    <div className="flex flex-col gap-2">
      <div className="font-medium">{T.OVERRIDES}</div>
      {priceRows.map((ticker) => (
        <div key={`p-${ticker}`} className="flex items-end gap-2">
          <div className="flex flex-1 flex-col gap-1">
            <Label htmlFor={`override-price-${ticker}`}>{T.PRICE_ROW(ticker)}</Label>
            <Input
              id={`override-price-${ticker}`}
              value={form.priceOverrides[ticker] ?? ''}
              onChange={(e) => session.setPriceOverride(ticker, e.target.value)}
            />
          </div>
          {ticker in form.priceOverrides && (
            <Button variant="outline" onClick={() => session.setPriceOverride(ticker, null)}>
              {T.REMOVE_PRICE(ticker)}
            </Button>
          )}
        </div>
      ))}
      {avgRows.map((key) => {
        const [accountId, ticker] = splitKey(key);
        return (
          <div key={`a-${key}`} className="flex items-end gap-2">
            <div className="flex flex-1 flex-col gap-1">
              <Label htmlFor={`override-avg-${key}`}>{T.AVG_ROW(ticker, accountName(accountId))}</Label>
              <Input
                id={`override-avg-${key}`}
                value={form.avgPriceOverrides[key] ?? ''}
                onChange={(e) => session.setAvgPriceOverride(key, e.target.value)}
              />
            </div>
            {key in form.avgPriceOverrides && (
              <Button variant="outline" onClick={() => session.setAvgPriceOverride(key, null)}>
                {T.REMOVE_AVG(ticker)}
              </Button>
            )}
          </div>
        );
      })}
      {priceOptions.length + avgOptions.length > 0 && (
        <Select
          aria-label={T.OVERRIDE_OTHER}
          value=""
          onChange={(e) => {
            const [kind, key] = [e.target.value.slice(0, 1), e.target.value.slice(2)];
            if (kind === 'p') session.setPriceOverride(key, '');
            if (kind === 'a') session.setAvgPriceOverride(key, '');
          }}
        >
          <option value="">{T.OVERRIDE_OTHER}</option>
          {priceOptions.map((t) => (
            <option key={`p:${t}`} value={`p:${t}`}>
              {T.OPTION_PRICE(t)}
            </option>
          ))}
          {avgOptions.map((k) => {
            const [accountId, ticker] = splitKey(k);
            return (
              <option key={`a:${k}`} value={`a:${k}`}>
                {T.OPTION_AVG(ticker, accountName(accountId))}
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
  return (
    <BaseCard title={T.SESSION_CARD} data-testid="rebalancing-session">
      <div className="flex flex-col gap-3">
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-4">
          <div className="flex flex-col gap-1">
            <Label htmlFor="rebalancing-doplata">{T.DOPLATA}</Label>
            <Input
              id="rebalancing-doplata"
              placeholder="0"
              inputMode="decimal"
              value={form.doplata}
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
            <Label htmlFor="rebalancing-threshold">{T.THRESHOLD(preset.unit)}</Label>
            <Input
              id="rebalancing-threshold"
              inputMode="decimal"
              value={form.threshold}
              onChange={(e) => session.setTolerance({ threshold: e.target.value })}
            />
          </div>
          <div className="flex flex-col gap-1">
            <Label htmlFor="rebalancing-min-trade">{T.MIN_TRADE}</Label>
            <Input
              id="rebalancing-min-trade"
              inputMode="decimal"
              value={form.minTrade}
              onChange={(e) => session.setTolerance({ minTrade: e.target.value })}
            />
          </div>
        </div>
        <p className="text-sm text-muted-foreground">{T.SESSION_NOTE}</p>
        {preview.blockers.length > 0 && (
          <ul data-testid="rebalancing-blockers" className="text-sm text-red-600">
            {preview.blockers.map((b, i) => (
              <li key={i}>{blockerText(b, accountName)}</li>
            ))}
          </ul>
        )}
        {warnings.length > 0 && (
          <ul data-testid="rebalancing-warnings" className="text-sm text-amber-700">
            {warnings.map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
        )}
        <Overrides session={session} accountName={accountName} />
        <div>
          <Button onClick={session.calculate} disabled={loading || preview.blockers.length > 0}>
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
          <div className="text-sm">
            <div className="font-medium">{T.OUTSIDE_TITLE}</div>
            <p className="text-muted-foreground">{T.OUTSIDE_NOTE}</p>
            <ul>
              {outside.map((w) => (
                <li key={`${w.accountId}|${w.ticker}`}>
                  {w.ticker} — {accountName(w.accountId ?? '')}
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>
    </BaseCard>
  );
}

