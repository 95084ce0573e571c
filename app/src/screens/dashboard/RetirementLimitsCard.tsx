import type { RetirementLimitStatus } from '../../lib/accounts/accounts';
import type { AccountRecord } from '../../lib/db/schema';
import { cn } from '../../ui/cn';
import { BaseCard } from '../../ui/kit/BaseCard';
import { formatMoney } from './format';

const TITLE = 'Limity IKE/IKZE';

export interface RetirementLimitRowProps {
  status: RetirementLimitStatus;
  name: string;
}

/** One IKE or IKZE account's deposits of the year against the year's limit. */
export function RetirementLimitRow({ status, name }: RetirementLimitRowProps) {
  const id = status.accountId;
  const kind = status.kind === 'IKE' ? 'IKE' : 'IKZE';
  const contributed = formatMoney(status.contributed);
  const exceeded = status.state === 'exceeded';
  let state: { text: string; className: string };
  switch (status.state) {
    case 'ok':
      state = { text: `pozostało ${status.remaining ? formatMoney(status.remaining) : ''}`, className: 'text-muted-foreground' };
      break;
    case 'exceeded':
      state = {
        text: `przekroczono o ${status.overBy ? formatMoney(status.overBy) : ''}`,
        className: 'font-medium text-destructive',
      };
      break;
    case 'stale':
      state = {
        text: `Limit z ${status.limitYear ?? ''} — zaktualizuj w Ustawieniach`,
        className: 'text-warning',
      };
      break;
    case 'missing':
      state = { text: `Brak limitu na ${status.year} — ustaw w Ustawieniach`, className: 'text-warning' };
      break;
  }
  return (
    <div role="group" aria-label={`Limit ${kind} — ${name}`} data-testid={`limit-status-${id}`} className="space-y-1.5">
      {/* On a narrow screen the amounts go under the name rather than cutting it. */}
      <div className="flex flex-wrap items-baseline justify-between gap-x-2 gap-y-0.5 text-sm">
        <span className="min-w-0 font-medium break-words" data-testid={`limit-name-${id}`}>
          {name}
        </span>
        <span className="text-muted-foreground tabular-nums" data-testid={`limit-contributed-${id}`}>
          {status.percent !== null && status.limit
            ? `wpłacono ${contributed} z ${formatMoney(status.limit)}`
            : `wpłacono ${contributed}`}
        </span>
      </div>
      {status.percent !== null && (
        // In forced colours, which paint fills in the background's colour, the bar keeps an edge and its filled part.
        <div className="h-2 overflow-hidden rounded-full bg-muted forced-colors:border">
          <div
            className={cn('h-full rounded-full forced-colors:bg-[color:CanvasText]', exceeded ? 'bg-destructive' : 'bg-primary')}
            style={{ width: `${status.percent}%` }}
          />
        </div>
      )}
      <div className={cn('text-xs', state.className)} data-testid={`limit-state-${id}`}>
        {state.text}
      </div>
      {status.ignoredForeignDeposits > 0 && (
        <div className="text-xs text-muted-foreground">
          Pominięte wpłaty w walucie innej niż PLN: {status.ignoredForeignDeposits}
        </div>
      )}
    </div>
  );
}

export interface RetirementLimitsCardProps {
  statuses: readonly RetirementLimitStatus[];
  accounts: readonly AccountRecord[];
  loading: boolean;
  loadError: string | null;
}

/** The year's IKE and IKZE limits of every such account. */
export function RetirementLimitsCard({ statuses, accounts, loading, loadError }: RetirementLimitsCardProps) {
  if (loadError)
    return (
      <BaseCard title={TITLE} data-testid="retirement-limits-card">
        <p className="text-sm text-destructive" data-testid="retirement-limits-load-error">
          Nie udało się wczytać limitów: {loadError}
        </p>
      </BaseCard>
    );
  const hasRetirementAccount = accounts.some((a) => a.type === 'IKE' || a.type === 'IKZE');
  if (loading || !hasRetirementAccount || statuses.length === 0) return null;
  const year = statuses[0]?.year ?? new Date().getFullYear();
  return (
    <BaseCard title={`${TITLE} ${year}`} data-testid="retirement-limits-card">
      <div className="space-y-4">
        {statuses.map((status) => (
          <RetirementLimitRow
            key={status.accountId}
            status={status}
            name={accounts.find((a) => a.id === status.accountId)?.name ?? status.accountId}
          />
        ))}
      </div>
    </BaseCard>
  );
}
