import type { useRebalancingStrategy } from '../../lib/rebalancing/hooks';
import type { EngineAccount } from '../../lib/rebalancing/ops';
import { availabilityKey } from '../../lib/rebalancing/rebalancing';
import { Select } from '../../ui/kit/Select';
import { fillText, UI_TEXTS } from '../../ui/texts';

const T = UI_TEXTS.PL.REBALANCING;
const ACCOUNT_TYPE_SHORT_NAMES: Readonly<Record<string, string>> = T.ACCOUNT_TYPE_SHORT_NAMES;

type Strategy = ReturnType<typeof useRebalancingStrategy>;

/** Which target may be bought on which investment account. */
export function AvailabilityMatrix({ strategy, accounts }: { strategy: Strategy; accounts: EngineAccount[] }) {
  if (accounts.length === 0) return <p className="text-sm text-muted-foreground">{T.NO_ACCOUNTS}</p>;
  if (strategy.targets.length === 0) return <p className="text-sm text-muted-foreground">{T.NO_TARGETS}</p>;
  return (
    <div className="overflow-x-auto">
      <table data-testid="availability-matrix" className="w-full text-sm">
        <thead>
          <tr>
            <th className="p-2 text-left" />
            {accounts.map((a) => (
              <th key={a.id} className="p-2 text-center font-medium">
                <div>{a.name}</div>
                <div className="text-xs text-muted-foreground">{ACCOUNT_TYPE_SHORT_NAMES[a.type]}</div>
                {accounts.length > 1 && (
                  <Select
                    aria-label={fillText(T.COPY_LABEL, { account: a.name })}
                    className="mt-1 text-xs"
                    value=""
                    onChange={(e) => {
                      if (e.target.value) void strategy.copyAvailability(e.target.value, a.id);
                    }}
                  >
                    <option value="">{T.COPY_PLACEHOLDER}</option>
                    {accounts
                      .filter((other) => other.id !== a.id)
                      .map((other) => (
                        <option key={other.id} value={other.id}>
                          {fillText(T.COPY_FROM, { account: other.name })}
                        </option>
                      ))}
                  </Select>
                )}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {strategy.targets.map((t) => (
            <tr key={t.ticker} className="border-t">
              <td className="p-2 font-medium">{t.ticker}</td>
              {accounts.map((a) => {
                const key = availabilityKey(a.id, t.ticker);
                const on = strategy.availability.has(key);
                return (
                  <td key={a.id} className="p-2 text-center">
                    <input
                      type="checkbox"
                      aria-label={fillText(T.AVAILABLE_LABEL, { ticker: t.ticker, account: a.name })}
                      checked={on}
                      onChange={(e) => void strategy.setAvailable(a.id, t.ticker, e.target.checked)}
                    />
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
