import type { OpSignature } from '../../core/ops';
import type { AssetRecord } from '../db/schema';
import type { PricePlan, PriceHint, PriceStep, SearchHit } from './marketData';
import type { CoreRoute } from '../prices/priceRouting';

type Hint = { hint?: PriceHint | undefined };

/** The market data service's decisions: search, routes, latest prices. */
export interface MarketOps {
  'market.search': OpSignature<{ text: string }, SearchHit[]>;
  'market.searchLocal': OpSignature<{ text: string }, SearchHit[]>;
  'market.searchCatalog': OpSignature<{ text: string }, SearchHit[]>;
  'market.virtualBondHit': OpSignature<{ text: string }, SearchHit | null>;
  'market.saveExternalAsset': OpSignature<{ hit: SearchHit; now: number }, AssetRecord>;
  'market.routeFor': OpSignature<{ ticker: string } & Hint, CoreRoute>;
  'market.latestPrice': OpSignature<
    { ticker: string; forceSources?: string[]; misses?: Record<string, number>; demo?: boolean; now: number } & Hint,
    PricePlan
  >;
  'market.latestPriceAfterFetch': OpSignature<
    { ticker: string; now: number; result?: unknown; error?: string } & Hint,
    PriceStep
  >;
  'market.virtualBondPrice': OpSignature<{ ticker: string; now: number; localOffsetMinutes: number }, PriceStep>;
  'market.fxRefreshNeeded': OpSignature<{ currency: string; now: number }, string | null>;
}
