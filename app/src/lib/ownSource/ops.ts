import type { OpSignature } from '../../core/ops';
import type { AssetRecord, AssetType, PriceSourceRecord } from '../db/schema';
import type { TickerStatus } from '../prices/priceRouting';
import type {
  CurrentPrices,
  DroppedRow,
  PriceAnswer,
  PricePlan,
  RequestPlan,
  SourcePriceRow,
  SourceTestResult,
  TickerEntry,
} from './ownSource';
import type { PriceSourcePayload, SourceProblem, SourceTestFailure } from './sourceRules';
import type { PricesTabInspection } from './sheetInspection';

type SourceRef = { source: PriceSourceRecord } | { sourceId: string };
type Source = { source: PriceSourceRecord };
type Moment = { now: number; localOffsetMinutes: number };
type Separator = ',' | '.' | null;

/** A stored source as the price-source screens read it. */
export type ListedPriceSource = PriceSourceRecord & { needsApiKey: boolean };

export interface SourcelessAsset {
  assetId: string;
  ticker: string;
  name: string;
  lastPriceDate: string | null;
}

export interface PriceSourcesSnapshot {
  sources: ListedPriceSource[];
  assets: AssetRecord[];
  catalogs: Record<string, { count: number; refreshedAt: number | null }>;
  sourceless: SourcelessAsset[];
}

export interface MovedType {
  type: AssetType;
  from: string;
}

/** Own price sources: building requests and reading their answers. */
export interface OwnSourceOps {
  'ownSource.placeholders': OpSignature<{ text: string }, string[]>;
  'ownSource.usesPlaceholder': OpSignature<Source & { name: string }, boolean>;
  'ownSource.buildRequest': OpSignature<
    Source & { sourceTicker?: string; from?: string; to?: string; sheetsHost: string },
    { url: string; headers: Record<string, string>; secret?: string }
  >;
  'ownSource.planRequest': OpSignature<
    Source & {
      purpose: 'price' | 'history' | 'test';
      sourceTicker?: string;
      from?: string;
      to?: string;
      sheetsHost: string;
      today: string;
    },
    RequestPlan
  >;
  'ownSource.parseCsv': OpSignature<{ text: string; delimiter: string }, string[][]>;
  'ownSource.detectCsvDelimiter': OpSignature<{ text: string }, ',' | ';' | '\t'>;
  'ownSource.isValidJsonPath': OpSignature<{ path: string }, boolean>;
  'ownSource.parseDecimalText': OpSignature<{ text: string; separator: string }, string>;
  'ownSource.detectDecimalSeparator': OpSignature<{ texts: string[] }, Separator>;
  'ownSource.parseDateValue': OpSignature<{ value: unknown }, string>;
  'ownSource.isSheetLoadingValue': OpSignature<{ text: string }, boolean>;
  'ownSource.parseResponse': OpSignature<
    Source & { text: string; today: string; sourceTicker?: string; collectDropped?: boolean },
    { rows: SourcePriceRow[]; dropped?: DroppedRow[] }
  >;
  'ownSource.rowStatus': OpSignature<
    Source & { text: string; today: string; sourceTicker: string },
    { status: string; detail: string | null; rows: number }
  >;
  'ownSource.sheetRowActivity': OpSignature<Source & { text: string }, { active: number; inactive: string[] }>;
  'ownSource.detectResponseDecimalSeparator': OpSignature<Source & { text: string }, Separator>;
  'ownSource.hostNotAllowedMessage': OpSignature<{ host: string; sheetsHost: string }, string>;
  'ownSource.isHostNotAllowedMessage': OpSignature<{ text: string }, boolean>;
  'ownSource.maskApiKey': OpSignature<Source & { text: string }, string>;
  'ownSource.planCurrent': OpSignature<SourceRef & { tickers: readonly TickerEntry[] }, PricePlan>;
  'ownSource.priceAnswer': OpSignature<
    Source & {
      toPrice: readonly TickerEntry[];
      benchmarks?: readonly string[];
      limit?: number | null;
      today: string;
    } & ({ text: string } | { httpStatus: number }),
    PriceAnswer
  >;
  'ownSource.persistCurrent': OpSignature<
    SourceRef & {
      results: CurrentPrices;
      rows: readonly SourcePriceRow[];
      benchmarkResults: CurrentPrices;
      statuses: Readonly<Record<string, TickerStatus>>;
      now: number;
    } & ({ localOffsetMinutes: number } | { cutoff: string }),
    null
  >;
  'ownSource.recordAttempt': OpSignature<
    SourceRef & {
      error?: string | { message: string; fields: Record<string, unknown> } | null;
      activeRows?: number | null;
      tickers?: readonly string[];
      now: number;
    },
    Partial<PriceSourceRecord>
  >;
  'ownSource.historyAnswer': OpSignature<
    Source & { sourceTicker: string; text: string; from?: string; to?: string; today: string } & (
        | Moment
        | { cutoff: string }
      ),
    SourcePriceRow[]
  >;
  'ownSource.testResult': OpSignature<
    Source & { sourceTicker: string; today: string } & (
        | { text: string }
        | { failure: { status: number } | { message: string } }
      ),
    SourceTestResult
  >;
  'ownSource.claimedAssets': OpSignature<SourceRef, TickerEntry[]>;
  'ownSource.validate': OpSignature<
    { payload: unknown; sheetsHost: string },
    { value: PriceSourcePayload } | { problem: SourceProblem }
  >;
  'ownSource.validateList': OpSignature<{ sources: unknown }, string | null>;
  'ownSource.errorText': OpSignature<{ failure: SourceTestFailure; sheetsHost: string }, string>;
  'ownSource.inspectPricesTab': OpSignature<
    {
      text: string;
      gid: string;
      columns: Readonly<Record<string, string>>;
      heldTickers: readonly string[];
      today: string;
    },
    PricesTabInspection
  >;
  'ownSource.needsApiKey': OpSignature<{ source: Partial<PriceSourceRecord> }, boolean>;
  'ownSource.storedMapping': OpSignature<{ payload: PriceSourcePayload }, Record<string, unknown>>;
  'ownSource.snapshot': OpSignature<Record<string, never>, PriceSourcesSnapshot>;
  'ownSource.save': OpSignature<
    { payload: PriceSourcePayload; id?: string; now: number; sheetsHost: string },
    { id: string; moved: MovedType[] }
  >;
  'ownSource.delete': OpSignature<{ id: string }, null>;
  'ownSource.setTypes': OpSignature<{ id: string; types: readonly AssetType[]; now: number }, { moved: MovedType[] }>;
}
