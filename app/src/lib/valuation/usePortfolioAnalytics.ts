import { useCallback, useMemo } from 'react';
import type { MoneyJson, NetWorthBreakdown } from './netWorth';
import type { NetWorthEngine } from './netWorthEngine';

export interface CurrencyAllocationItem {
  currency: string;
  /** The amount in PLN. */
  amount: MoneyJson;
  /** Share of the net worth in per cent; 0 when the net worth is zero. */
  percentage: number;
}

const NO_GROWTH: NetWorthBreakdown['netWorthGrowth'] = {
  growthAmount: { amount: '0', currency: 'PLN' },
  growthPercentage: 0,
};

/** Allocation figures of a breakdown for the structure view. */
export function usePortfolioAnalytics(breakdown: NetWorthBreakdown | null, engine: NetWorthEngine) {
  const getAssetAllocation = useCallback(
    (): Record<string, MoneyJson> => (breakdown ? engine.calculateAssetAllocation(breakdown) : {}),
    [breakdown, engine],
  );

  const getCurrencyAllocation = useCallback((): CurrencyAllocationItem[] => {
    if (!breakdown) return [];
    const total = Number(breakdown.totalNetWorth.amount);
    return Object.entries(engine.calculateCurrencyAllocation(breakdown))
      .map(([currency, amount]) => ({
        currency,
        amount,
        percentage: total === 0 ? 0 : (Number(amount.amount) / total) * 100,
      }))
      .sort((a, b) => b.percentage - a.percentage);
  }, [breakdown, engine]);

  const getDebtToAssetRatio = useCallback(
    (): number => (breakdown ? engine.calculateDebtToAssetRatio(breakdown) : 0),
    [breakdown, engine],
  );

  const getNetWorthGrowth = useCallback(
    () => (breakdown ? engine.calculateNetWorthGrowth(breakdown) : NO_GROWTH),
    [breakdown, engine],
  );

  return useMemo(
    () => ({ getAssetAllocation, getCurrencyAllocation, getDebtToAssetRatio, getNetWorthGrowth }),
    [getAssetAllocation, getCurrencyAllocation, getDebtToAssetRatio, getNetWorthGrowth],
  );
}
