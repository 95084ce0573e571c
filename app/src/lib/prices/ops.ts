import type { OpSignature } from '../../core/ops';
import type { PriceSourceRecord } from '../db/schema';
import type { CloseQuote, PriceRow } from './quotes';
import type {
  Backoff,
  CoreRoute,
  NeededTicker,
  PriceHistoryInput,
  PriceStatusSummary,
  RoutableAsset,
  TickerStatus,
} from './priceRouting';

export type CloseStep = { value: CloseQuote | null } | { needsHistory: { from: string; to: string } };

/** Price routing, the price-history writer and reader, per-ticker status and the back-off of sources. */
export interface PricesOps {
  'prices.upsertHistory': OpSignature<{ rows: readonly PriceHistoryInput[]; source: string }, number>;
  'prices.saveStatuses': OpSignature<
    { sourceId: string; statuses: Readonly<Record<string, TickerStatus>>; checkedAt: number },
    null
  >;
  'prices.loadSources': OpSignature<Record<string, never>, PriceSourceRecord[]>;
  'prices.backoff': OpSignature<{ source: PriceSourceRecord; now: number }, Backoff>;
  'prices.sourcesDueNow': OpSignature<{ sources: readonly PriceSourceRecord[]; now: number }, string[]>;
  'prices.isNetworkError': OpSignature<{ text: string }, boolean>;
  'prices.routeOf': OpSignature<{ asset: RoutableAsset; sources?: readonly PriceSourceRecord[] }, CoreRoute>;
  'prices.vocabulary': OpSignature<Record<string, never>, unknown>;
  'prices.statusSummary': OpSignature<{ needed: readonly NeededTicker[]; now: number }, PriceStatusSummary>;
  /** The close of a completed day from stored history, or the span of history to fetch first. */
  'prices.historicalClose': OpSignature<
    {
      ticker: string;
      date: string;
      now: number;
      localOffsetMinutes: number;
      route?: { kind: string; ranged: boolean };
      fetched?: PriceRow[];
    },
    CloseStep
  >;
  'prices.hasPriceHistory': OpSignature<{ ticker: string }, boolean>;
}
