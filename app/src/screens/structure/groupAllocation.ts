import { getLoadedCore } from '../../core/client';
import type { AssetType } from '../../lib/db/schema';
import { dimensionValueLabel } from '../../lib/dimensions/dimensions';
import type { MoneyJson } from '../../lib/valuation/netWorth';
import { ASSET_TYPE_LABELS } from '../../ui/texts';
import { structureDimensionOf, type StructureDimension, type StructureDimensionKey } from './dimensions';

/** The bucket of positions without a value in a classification dimension; shown as it is. */
export const UNASSIGNED = 'Nieprzypisane';

export interface AllocationItem {
  label: string;
  /** In PLN. */
  amount: MoneyJson;
  /** Per cent of the selection's net worth, decimal text with at most two places. */
  percentage: string;
}

export interface AllocationSources {
  assetTypes: Record<string, MoneyJson>;
  currencies: Record<string, MoneyJson>;
  dimensions: Record<string, Record<string, MoneyJson>>;
}

export interface GroupedAllocation {
  definition: StructureDimension;
  items: AllocationItem[];
  isEmpty: boolean;
}

function labelOf(definition: StructureDimension, key: string): string {
  if (key === UNASSIGNED) return key;
  if (definition.key === 'typ') return ASSET_TYPE_LABELS[key as AssetType] ?? key;
  if (definition.classification) return dimensionValueLabel(definition.classification, key);
  return key;
}

/**
 * The dimension's items, labelled for the screen. The core orders them (largest first, the unassigned
 * bucket last) and sets each against the net worth, which with debts need not be the items' sum.
 */
export function groupAllocation(
  key: StructureDimensionKey,
  sources: AllocationSources,
  totalNetWorth: MoneyJson,
): GroupedAllocation {
  const definition = structureDimensionOf(key);
  const { items, isEmpty } = getLoadedCore().call('structure.groupAllocation', {
    dimension: definition.key,
    ...sources,
    totalNetWorth,
  });
  return {
    definition,
    items: items.map((item) => ({ label: labelOf(definition, item.key), amount: item.amount, percentage: item.percentage })),
    isEmpty,
  };
}
