import type { OpSignature } from '../../core/ops';
import type { PriceStep, ResolvePriceArgs } from './purchasePrice';

/** Quick add: the fall-back order of a purchase's price and NBP rate. */
export interface QuickAddOps {
  'quickadd.resolvePrice': OpSignature<ResolvePriceArgs, PriceStep>;
  'quickadd.missingSheetPriceText': OpSignature<{ ticker: string }, string>;
}
