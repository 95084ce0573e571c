import { useAccounts, useRetirementLimits } from '../../lib/accounts/hooks';
import { useRebalancingSession, useRebalancingStrategy } from '../../lib/rebalancing/hooks';
import { isRebalancingAccount } from '../../lib/rebalancing/rebalancing';
import { BaseCard } from '../../ui/kit/BaseCard';
import { RetirementLimitsCard } from '../dashboard/RetirementLimitsCard';
import { AvailabilityMatrix } from './AvailabilityMatrix';
import { RebalancingSessionCard } from './RebalancingSessionCard';
import { TargetEditor } from './TargetEditor';
import { UI_TEXTS } from '../../ui/texts';

const T = UI_TEXTS.PL.REBALANCING;

/** Target weights, where each instrument may be bought, and the plan that restores the targets. */
export function RebalancingPage() {
  const strategy = useRebalancingStrategy();
  const limits = useRetirementLimits();
  const { accounts, loading: accountsLoading } = useAccounts();
  // No plan is offered before the strategy, the accounts and the limits are read.
  const session = useRebalancingSession(strategy.loading || accountsLoading || limits.loading);
  return (
    <div data-testid="screen-rebalancing" className="flex flex-col gap-4">
      <div>
        <h1 className="text-2xl font-semibold">{T.TITLE}</h1>
        <p className="text-sm text-muted-foreground">{T.DESCRIPTION}</p>
      </div>
      {strategy.loadError && (
        <p className="text-sm text-destructive">
          {T.STRATEGY_LOAD_ERROR}
          {strategy.loadError}
        </p>
      )}
      <RebalancingSessionCard session={session} />
      <BaseCard title={T.TARGETS_CARD} data-testid="rebalancing-targets">
        {strategy.loading ? <p>{T.TARGETS_LOADING}</p> : <TargetEditor strategy={strategy} weights={session.weights} />}
      </BaseCard>
      <BaseCard title={T.AVAILABILITY_CARD} data-testid="rebalancing-availability">
        {!strategy.loading && !accountsLoading && (
          <AvailabilityMatrix strategy={strategy} accounts={accounts.filter(isRebalancingAccount)} />
        )}
      </BaseCard>
      <RetirementLimitsCard
        statuses={limits.statuses}
        accounts={accounts}
        loading={limits.loading || accountsLoading}
        loadError={limits.loadError}
      />
    </div>
  );
}
