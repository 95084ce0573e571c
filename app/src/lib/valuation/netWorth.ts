import type { AccountRecord, AssetRecord, AssetType } from '../db/schema';
import { getRelataDb, localOffsetMinutes, relataMutate, todayLocal } from '../db';
import { ensureStoredBondData } from '../bonds/storedBondData';
import {
  getMarketDataService,
  type LatestPrice,
  type LatestPriceOptions,
  type PriceHint,
  type PriceOutcome,
  type PriceRequest,
} from '../market/marketData';

/*
 * Net worth over the core. The core says which tickers need a latest market price; the page asks the
 * market-data service for all of them in one batch (a failing ticker never stops the others) and
 * hands the answers back; one core call then computes the whole breakdown.
 */

export interface MoneyJson {
  amount: string;
  currency: string;
}

/** An asset as the valuation reports it: its stored fields without the metadata, and whether it is priced by hand. */
export type ValuedAsset = Pick<AssetRecord, 'id' | 'ticker' | 'name' | 'type' | 'subPortfolioId' | 'managementMode'> & {
  isManual: boolean;
};

export interface Position {
  asset: ValuedAsset;
  quantity: string;
  averagePrice: MoneyJson;
  currentPrice: MoneyJson | null;
  currentTotalValue: MoneyJson | null;
  unrealizedPnL: MoneyJson | null;
  unrealizedPnLPercentage: string | null;
  valueMissing: 'NO_PRICE' | 'NO_RATE' | null;
  priceAsOf?: string | null;
  priceSource?: string;
  priceStale?: boolean;
}

export interface PortfolioValuation {
  positions: Position[];
  totalValue: MoneyJson;
  totalCost: MoneyJson;
  totalPnL: MoneyJson;
  totalPnLPercentage: string;
  incomplete: boolean;
  currency: string;
  timestamp: number;
}

export interface CashPosition {
  account: AccountRecord;
  balance: MoneyJson;
  currency: string;
  balanceInBase: MoneyJson | null;
  lastMovementDate: string | null;
  /** Rows of the account whose stored amount is not a finite number: the balance leaves them out. */
  leftOut: number;
}

/** A stored row left out of every figure because an amount of it is not a finite number. */
export interface LeftOutTransaction {
  id: string;
  assetId: string;
  accountId: string;
  type: string;
  date: number;
}

export interface InventoryRow {
  accountId: string;
  accountName: string;
  quantity: string;
  currentValue: MoneyJson;
  bond?: Record<string, unknown> & { netPerBond: MoneyJson | null };
}

export interface InventoryEntry {
  assetId: string;
  ticker: string;
  totalQuantity: string;
  breakdown: InventoryRow[];
}

export interface NetWorthBreakdown {
  totalAssets: MoneyJson;
  totalLiabilities: MoneyJson;
  totalNetWorth: MoneyJson;
  totalCash: MoneyJson;
  assetValuation: PortfolioValuation;
  accountValuations: Record<string, PortfolioValuation>;
  failedAccountValuations: string[];
  liabilityBreakdown: { account: AccountRecord; currentBalance: MoneyJson; currency: string }[];
  manualLiabilityPositions: { asset: ValuedAsset; currentValue: MoneyJson }[];
  cashBreakdown: CashPosition[];
  assetsByDimension: Record<string, Record<string, MoneyJson>>;
  inventory: Record<string, InventoryEntry>;
  bondDetails: Record<string, unknown>;
  timestamp: number;
  subPortfolioId: string | null;
  assetAllocation: Record<string, MoneyJson>;
  currencyAllocation: Record<string, MoneyJson>;
  debtToAssetRatio: string;
  netWorthGrowth: { growthAmount: MoneyJson; growthPercentage: number };
  validation: { isValid: boolean; errors: string[] };
  /** Currencies without a rate or with one older than two days: the page refreshes them. */
  staleCurrencies: string[];
  leftOutTransactions: LeftOutTransaction[];
}

export interface PriceNeed {
  ticker: string;
  type: AssetType;
  liability: boolean;
}

type PriceAnswer = Pick<LatestPrice, 'price' | 'currency' | 'asOfDate' | 'source' | 'stale'> | { error: string };

/** What the net worth needs of the market-data service: one price, and optionally many at once. */
export interface LatestPriceSource {
  getLatestPrice(ticker: string, hint?: PriceHint, options?: LatestPriceOptions): Promise<LatestPrice>;
  getLatestPrices?(requests: readonly PriceRequest[], options?: LatestPriceOptions): Promise<Map<string, PriceOutcome>>;
}

export interface NetWorthOptions {
  subPortfolioId?: string | null;
  /** The local date of the valuation; today by default. */
  today?: string;
  now?: number;
  priceOptions?: LatestPriceOptions;
  market?: LatestPriceSource;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

const answerOf = (latest: LatestPrice): PriceAnswer => ({
  price: latest.price,
  currency: latest.currency,
  asOfDate: latest.asOfDate,
  source: latest.source,
  stale: latest.stale,
});

/**
 * The needed prices: in one batch when the source can give one, else each in turn. A failure is
 * recorded for its ticker and the rest go on.
 */
export async function collectLatestPrices(
  needs: readonly PriceNeed[],
  market: LatestPriceSource,
  priceOptions?: LatestPriceOptions,
): Promise<Record<string, PriceAnswer>> {
  const answers: Record<string, PriceAnswer> = {};
  if (needs.length === 0) return answers;
  if (market.getLatestPrices) {
    const outcomes = await market.getLatestPrices(
      needs.map((need) => ({ ticker: need.ticker, hint: { type: need.type } })),
      priceOptions ?? {},
    );
    for (const need of needs) {
      if (need.ticker in answers) continue;
      const outcome = outcomes.get(need.ticker);
      answers[need.ticker] = !outcome
        ? { error: `No answer for ${need.ticker}` }
        : 'price' in outcome
          ? answerOf(outcome.price)
          : { error: outcome.error };
    }
    return answers;
  }
  for (const need of needs) {
    if (need.ticker in answers) continue;
    try {
      answers[need.ticker] = answerOf(await market.getLatestPrice(need.ticker, { type: need.type }, priceOptions ?? {}));
    } catch (error) {
      answers[need.ticker] = { error: messageOf(error) };
    }
  }
  return answers;
}

/** The whole net-worth breakdown of the portfolio or of one sub-portfolio. */
export async function calculateNetWorth(options: NetWorthOptions = {}): Promise<NetWorthBreakdown> {
  const subPortfolioId = options.subPortfolioId ?? null;
  const needs = getRelataDb().call('valuation.pricesNeeded', { subPortfolioId });
  const answers = await collectLatestPrices(needs, options.market ?? getMarketDataService(), options.priceOptions);
  const now = options.now ?? Date.now();
  ensureStoredBondData();
  return getRelataDb().call('valuation.netWorth', {
    subPortfolioId,
    today: options.today ?? todayLocal(now),
    now,
    answers,
  });
}

/** Writes one manual close; "Invalid date …" or "Manual price date … is in the future" when refused. */
export function saveManualPrice(price: { ticker: string; date: string; close: MoneyJson }, now: number = Date.now()) {
  return relataMutate((db) =>
    db.call('valuation.saveManualPrice', { ...price, now, localOffsetMinutes: localOffsetMinutes(now) }),
  );
}

export function latestManualPrices(tickers: readonly string[]): Record<string, { close: MoneyJson; date: string }> {
  if (tickers.length === 0) return {};
  return getRelataDb().call('valuation.latestManualPrices', { tickers });
}

/** The account's cash at the end of the UTC day of `date`. */
export function accountCashBalanceAt(accountId: string, date: number): MoneyJson {
  return getRelataDb().call('valuation.cashBalanceAt', { accountId, date });
}

export interface ScopeIds {
  inScopeAssets: string[];
  inScopeTransactions: string[];
  inScopeCashAccounts: string[];
  cashTransactions: string[];
}

export function subPortfolioScope(subPortfolioId: string | null): ScopeIds {
  return getRelataDb().call('valuation.scope', { subPortfolioId });
}
