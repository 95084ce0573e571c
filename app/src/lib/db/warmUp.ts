import type { WarmUpCall } from '../../core/engineProtocol';
import type { CoreArgsParam, CoreOpName } from '../../core/ops';
import { localOffsetMinutes, todayLocal } from '../dates/dates';

/*
 * A browser compiles the engine's functions one by one, each on its first call and on the thread that
 * makes it. The background engine shares the page's compiled engine, so calls made there first compile
 * the code the page is about to need off the page's thread; their answers are not used. This is of use
 * only where the page waits for the background engine meanwhile (the demo waits for its data): made
 * beside the page's own start, the same compiling slowed the page down.
 */

const call = <K extends CoreOpName>(operation: K, ...[args]: CoreArgsParam<K>): WarmUpCall => ({
  operation,
  args: args ?? {},
});

/**
 * The dashboard's first reads, in the order the page comes to them: the bond data, the price status and
 * the limits of the first screen, then the net worth, the returns of the whole history and the history's
 * plan once that screen is on the glass.
 */
export function dashboardCalls(now: number): WarmUpCall[] {
  const stamp = { now, localOffsetMinutes: localOffsetMinutes(now) };
  const today = todayLocal(now);
  return [
    call('bonds.loadStored'),
    call('usage.state', { now }),
    call('priceStatus.snapshot', { now }),
    call('accounts.limitStatuses', stamp),
    call('accounts.limits'),
    call('valuation.pricesNeeded', { subPortfolioId: null }),
    call('valuation.netWorth', { subPortfolioId: null, today, now, answers: {} }),
    call('onboarding.probe', stamp),
    call('returns.performance', { subPortfolioId: null, period: 'ALL', today, ...stamp }),
    call('history.plan', { ...stamp, kind: 'price' }),
    call('history.plan', { ...stamp, kind: 'fx' }),
  ];
}
