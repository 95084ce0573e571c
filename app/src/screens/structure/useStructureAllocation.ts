import { useMemo } from 'react';
import { usePortfolioAnalytics } from '../../lib/valuation/usePortfolioAnalytics';
import { useNetWorth } from '../../lib/valuation/useNetWorth';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { groupAllocation, type AllocationItem } from './groupAllocation';
import { structureDimensionOf, type StructureDimension, type StructureDimensionKey } from './dimensions';

export interface StructureAllocation {
  definition: StructureDimension;
  items: AllocationItem[];
  isEmpty: boolean;
  loading: boolean;
  error: string | null;
}

/** The structure of the whole portfolio (no id) or of one sub-portfolio along one dimension. */
export function useStructureAllocation(
  subPortfolioId: string | null,
  key: StructureDimensionKey,
): StructureAllocation {
  const { breakdown, totalNetWorth, engine, loading, error } = useNetWorth(subPortfolioId ?? undefined);
  const { getAssetAllocation, getCurrencyAllocation } = usePortfolioAnalytics(breakdown, engine);
  const grouped = useMemo(() => {
    const definition = structureDimensionOf(key);
    if (!breakdown) return { definition, items: [], isEmpty: false, groupError: null };
    try {
      const currencies: Record<string, MoneyJson> = {};
      for (const { currency, amount } of getCurrencyAllocation()) currencies[currency] = amount;
      return {
        ...groupAllocation(
          definition.key,
          { assetTypes: getAssetAllocation(), currencies, dimensions: breakdown.assetsByDimension },
          totalNetWorth,
        ),
        groupError: null,
      };
    } catch (caught) {
      return {
        definition,
        items: [],
        isEmpty: false,
        groupError: caught instanceof Error ? caught.message : String(caught),
      };
    }
  }, [key, breakdown, totalNetWorth, getAssetAllocation, getCurrencyAllocation]);
  return {
    definition: grouped.definition,
    items: grouped.items,
    isEmpty: grouped.isEmpty,
    loading: loading && !breakdown,
    error: error ?? grouped.groupError,
  };
}
