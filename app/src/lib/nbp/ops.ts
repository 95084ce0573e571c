import type { OpSignature } from '../../core/ops';
import type { CacheStatus, DatedRate, FetchAnswer, FlowStep } from './nbp';
import type { CloseQuote, FxQuote } from '../prices/quotes';
import type { DecimalText } from '../money/money';

/** What every step of an NBP flow takes besides its own arguments. */
export interface NbpFlowArgs {
  now: number;
  localOffsetMinutes: number;
  nbpApiOrigin: string;
  makerOrigin: string;
  pageOrigin: string;
  /** The device's offsets over the last days: from each instant on (a stored rate counts by its own local day). */
  localOffsets?: { from: number; offsetMinutes: number }[];
  offline?: boolean;
  answers?: FetchAnswer[];
}

type Flow<Args, T> = OpSignature<Args & NbpFlowArgs, FlowStep<T>>;
type Route = { url: string; makerOrigin: string; pageOrigin: string };

/** NBP exchange rates: the core says what to fetch and what each answer means. */
export interface NbpOps {
  'nbp.fetchMidRate': Flow<{ code: string }, number>;
  'nbp.fetchMidRateRange': Flow<{ code: string; from: string; to: string }, DatedRate[]>;
  'nbp.fxQuoteAt': Flow<{ currency: string; date: string }, FxQuote>;
  'nbp.fxMidAt': Flow<{ currency: string; date: string }, DecimalText>;
  'nbp.fxMidBefore': Flow<{ currency: string; date: string }, FxQuote>;
  'nbp.currentFxRate': Flow<{ currency: string }, DecimalText>;
  'nbp.proxiedUrl': OpSignature<Route, string>;
  'nbp.requestUrl': OpSignature<Route, string>;
  'nbp.getCachedRate': OpSignature<{ ticker: string; now: number }, number | null>;
  'nbp.cacheRate': OpSignature<{ ticker: string; rate: number; now: number }, boolean>;
  'nbp.clearCache': OpSignature<Record<string, never>, null>;
  'nbp.cacheStatus': OpSignature<{ now: number }, CacheStatus>;
  'nbp.assertCompletedDay': OpSignature<{ date: string; now: number; localOffsetMinutes: number }, null>;
  'nbp.historyCovers': OpSignature<{ seriesKey: string; from: string; to: string }, boolean>;
  'nbp.onlyWeekendBetween': OpSignature<{ from: string; to: string }, boolean>;
  'nbp.constants': OpSignature<Record<string, never>, unknown>;
}

export type { CloseQuote };
