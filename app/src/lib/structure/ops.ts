import type { OpSignature } from '../../core/ops';
import type { MoneyJson } from '../valuation/netWorth';

export type StructureDimensionKey = 'typ' | 'waluta' | 'ekspozycja' | 'klasa' | 'region' | 'rynek' | 'temat';

/** One group of the structure, before it is labelled for the screen. */
export interface StructureItemCore {
  /** The asset type, currency code, classification value or "Nieprzypisane". */
  key: string;
  amount: MoneyJson;
  /** Share of the net worth in per cent, decimal text with at most two places. */
  percentage: string;
}

/** The portfolio's structure along one dimension. */
export interface StructureOps {
  'structure.groupAllocation': OpSignature<
    {
      dimension: StructureDimensionKey;
      assetTypes?: Record<string, MoneyJson>;
      currencies?: Record<string, MoneyJson>;
      dimensions?: Record<string, Record<string, MoneyJson>>;
      totalNetWorth: MoneyJson;
    },
    { items: StructureItemCore[]; isEmpty: boolean }
  >;
}
