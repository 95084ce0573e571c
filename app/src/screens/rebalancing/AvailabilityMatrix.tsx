import { useState } from 'react';
import { Link } from 'react-router';
import type { useRebalancingStrategy } from '../../lib/rebalancing/hooks';
import { availabilityKey, type WriteResult } from '../../lib/rebalancing/rebalancing';
import type { AccountRecord } from '../../lib/db/schema';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/kit/AlertDialog';
import { Button } from '../../ui/kit/Button';
import { Select } from '../../ui/kit/Select';
import { fillText, UI_TEXTS } from '../../ui/texts';
import { useActionChoice } from '../../ui/useActionChoice';

const T = UI_TEXTS.PL.REBALANCING;
const ACCOUNT_TYPE_SHORT_NAMES: Readonly<Record<string, string>> = T.ACCOUNT_TYPE_SHORT_NAMES;

type Strategy = ReturnType<typeof useRebalancingStrategy>;
type Account = Pick<AccountRecord, 'id' | 'name' | 'institution' | 'type'>;

const accountDetails = (a: Account) => {
  const type = ACCOUNT_TYPE_SHORT_NAMES[a.type] ?? a.type;
  return a.institution ? fillText(T.ACCOUNT_DETAILS, { institution: a.institution, type }) : type;
};

/** The "copy from" choice of one account: a question, so stepping through it with the arrow keys asks nothing. */
function CopyFromSelect({ account, others, onChoose }: { account: Account; others: Account[]; onChoose: (from: Account) => void }) {
  const choice = useActionChoice((id) => {
    const from = others.find((other) => other.id === id);
    if (from) onChoose(from);
  });
  return (
    <Select aria-label={fillText(T.COPY_LABEL, { account: account.name })} className="w-auto max-w-full text-xs" {...choice}>
      <option value="">{T.COPY_PLACEHOLDER}</option>
      {others.map((other) => (
        <option key={other.id} value={other.id}>
          {other.name}
        </option>
      ))}
    </Select>
  );
}

/** Which target may be bought on which investment account (accounts in their own order). */
export function AvailabilityMatrix({ strategy, accounts }: { strategy: Strategy; accounts: Account[] }) {
  const [error, setError] = useState<string | null>(null);
  const [copy, setCopy] = useState<{ from: Account; to: Account } | null>(null);
  const run = async (change: () => Promise<WriteResult>) => {
    const result = await change();
    setError(result.success ? null : result.error || T.SAVE_ERROR);
  };
  if (accounts.length === 0) {
    return (
      <p className="text-sm text-muted-foreground">
        {T.NO_ACCOUNTS}{' '}
        <Link to="/settings" className="underline">
          {T.ADD_ACCOUNT_LINK}
        </Link>
      </p>
    );
  }
  if (strategy.targets.length === 0) return <p className="text-sm text-muted-foreground">{T.NO_TARGETS}</p>;
  const nowhere = strategy.targets
    .map((t) => t.ticker)
    .filter((ticker) => !accounts.some((a) => strategy.availability.has(availabilityKey(a.id, ticker))));
  return (
    <div data-testid="availability-matrix" className="flex flex-col gap-3">
      {nowhere.length > 0 && (
        <p className="text-sm text-warning wrap-anywhere">
          {T.NOWHERE_TO_BUY}
          {nowhere.join(', ')}
        </p>
      )}
      <div className="grid gap-3 sm:grid-cols-2">
        {accounts.map((a) => (
          <div key={a.id} data-testid="availability-account" className="flex min-w-0 flex-col gap-2 rounded-md border p-3">
            <div className="flex flex-wrap items-start justify-between gap-2">
              <div className="min-w-0 wrap-anywhere">
                <div className="font-medium">{a.name}</div>
                <div className="text-xs text-muted-foreground">{accountDetails(a)}</div>
              </div>
              {accounts.length > 1 && (
                <CopyFromSelect
                  account={a}
                  others={accounts.filter((other) => other.id !== a.id)}
                  onChoose={(from) => setCopy({ from, to: a })}
                />
              )}
            </div>
            <div className="flex flex-wrap gap-x-4 gap-y-1">
              {strategy.targets.map((t) => (
                <label key={t.ticker} className="flex items-center gap-1 text-sm">
                  <input
                    type="checkbox"
                    aria-label={fillText(T.AVAILABLE_LABEL, { ticker: t.ticker, account: a.name })}
                    checked={strategy.availability.has(availabilityKey(a.id, t.ticker))}
                    onChange={(e) => {
                      const on = e.target.checked;
                      void run(() => strategy.setAvailable(a.id, t.ticker, on));
                    }}
                  />
                  {t.ticker}
                </label>
              ))}
            </div>
          </div>
        ))}
      </div>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <AlertDialog open={copy !== null} onOpenChange={(open) => !open && setCopy(null)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>{T.COPY_TITLE}</AlertDialogTitle>
            <AlertDialogDescription>
              {copy ? fillText(T.COPY_TEXT, { to: copy.to.name, from: copy.from.name }) : ''}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>{T.COPY_CANCEL}</AlertDialogCancel>
            <Button
              onClick={() => {
                if (copy) void run(() => strategy.copyAvailability(copy.from.id, copy.to.id));
                setCopy(null);
              }}
            >
              {T.COPY_CONFIRM}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
