import type { OpSignature } from '../../core/ops';
import type { MoneyJson, NetWorthBreakdown, ScopeIds } from './netWorth';

type PriceAnswer =
  | { price: number; currency: string; asOfDate: string | null; source: string; stale: boolean }
  | { error: string };

/** Valuation: net worth, scope, cash effects and manual prices. */
export interface ValuationOps {
  'valuation.pricesNeeded': OpSignature<
    { subPortfolioId?: string | null },
    { ticker: string; type: string; liability: boolean }[]
  >;
  'valuation.netWorth': OpSignature<
    { subPortfolioId?: string | null; today: string; now: number; answers: Record<string, PriceAnswer> },
    NetWorthBreakdown
  >;
  'valuation.scope': OpSignature<{ subPortfolioId?: string | null }, ScopeIds>;
  'valuation.cashEffect': OpSignature<{ transaction: unknown; account: unknown }, MoneyJson | null>;
  'valuation.cashBalanceAt': OpSignature<{ accountId: string; date: number }, MoneyJson>;
  'valuation.saveManualPrice': OpSignature<
    { ticker: string; date: string; close: MoneyJson; now: number; localOffsetMinutes: number },
    null
  >;
  'valuation.latestManualPrices': OpSignature<
    { tickers: readonly string[] },
    Record<string, { close: MoneyJson; date: string }>
  >;
}
