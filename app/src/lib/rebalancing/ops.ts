import type { OpSignature } from '../../core/ops';
import type { MoneyJson } from '../valuation/netWorth';

type None = Record<string, never>;

export type TolerancePreset = 'ABSOLUTE_PP' | 'RELATIVE' | 'PLN_ONLY';
export type TradeSide = 'BUY' | 'SELL';

export interface TradeReason {
  code: 'UNDERWEIGHT' | 'TAX_FREE_ACCOUNT' | 'CAPPED_BY_LIMIT' | 'CAPPED_BY_OKI_LIMIT' | 'ROUNDED' | 'DRIFT';
  ticker?: string;
  deviation?: string;
  threshold?: string;
}

export type BelkaEstimate =
  | { unknownCost: true }
  | { unknownCost: false; tax: MoneyJson; gain: MoneyJson; approximateFx: boolean };

export interface RebalancingTrade {
  accountId: string;
  ticker: string;
  strategyTicker: string;
  side: TradeSide;
  units: string;
  amount: MoneyJson;
  reasons: TradeReason[];
  belka?: BelkaEstimate;
  redemptionFee?: MoneyJson;
}

export interface SessionBlocker {
  code: string;
  total?: string;
  ticker?: string;
  kind?: 'price' | 'avgPrice';
  key?: string;
  field?: string;
  message?: string;
}

export interface SessionWarning {
  code: 'OUTSIDE_STRATEGY' | 'NOT_AVAILABLE' | 'RETIREMENT_LIMIT' | 'OKI_NO_LIMIT' | 'OKI_UNPRICED_HOLDING';
  accountId?: string;
  ticker?: string;
  state?: string;
}

export interface RebalancingSummary {
  totalBelka: MoneyJson;
  taxableSells: number;
  suppressed: { total: number; bySource: { DOPLATA: number; CORRECTION: number } };
  accountCash: { accountId: string; deposit: MoneyJson; leftover: MoneyJson }[];
  unallocatedDoplata: MoneyJson;
  outOfBand: { ticker: string; deviation: string; cause: 'NOT_AVAILABLE' | 'BELOW_MIN' | 'NO_CAPACITY' }[];
}

export type RebalancingOutput =
  | { status: 'ok'; trades: RebalancingTrade[]; summary: RebalancingSummary; warnings: SessionWarning[] }
  | { status: 'blocked'; blockers: SessionBlocker[]; warnings: SessionWarning[] };

export interface EngineAccount {
  id: string;
  name: string;
  type: 'OKI' | 'IKE' | 'IKZE' | 'REGULAR';
  okiLimit: MoneyJson | null;
  retirement?: { state: string; remaining: MoneyJson | null } | null;
}

export interface SessionForm {
  doplata: string;
  preset: TolerancePreset;
  threshold: string;
  minTrade: string;
  priceOverrides: Record<string, string>;
  avgPriceOverrides: Record<string, string>;
}

export interface RebalancingSessionAnswer {
  input: unknown;
  fingerprint: string;
  preview: { blockers: SessionBlocker[]; warnings: SessionWarning[] };
  output: RebalancingOutput;
  pricesAsOf: number | null;
  accounts: EngineAccount[];
  fxPairs: string[];
  unpriced: string[];
  outdated: string[];
  priceTimestamps: Record<string, number>;
  overrideRows: { price: string[]; avgPrice: string[] };
  overrideOptions: { price: string[]; avgPrice: string[] };
  weights: CurrentWeights;
}

/**
 * The targets' shares of the held investments in percent, from the same valuation as the net worth
 * (null when unknown); the held groups outside the strategy; every held group, largest first.
 */
export interface CurrentWeights {
  targets: Record<string, string | null>;
  outside: { ticker: string; weight: string | null }[];
  outsideTotal: string | null;
  held: string[];
}

export interface StrategyTarget {
  strategyId: string;
  ticker: string;
  targetPct: string;
  displayOrder: number;
}

export interface StrategyBundle {
  strategy: { id: string; name: string; isActive: number; createdAt: number; updatedAt: number } | null;
  targets: StrategyTarget[];
  availability: string[];
  /** What may become a target: weighted assets and each treasury-bond type, by ticker; and the assets already
   * targeted, whatever they are now, for their names. */
  catalog: { ticker: string; name: string; type: string }[];
  /** The targets' sum against 100. */
  sum: { total: string; status: 'complete' | 'under' | 'over'; diff: string };
}

export type DecimalFieldName = 'targetPercent' | 'amount' | 'smallAmount' | 'quantity';

/** The rebalancing strategy, the session and the plan. */
export interface RebalancingOps {
  'rebalancing.compute': OpSignature<{ input: unknown }, RebalancingOutput>;
  'rebalancing.checkField': OpSignature<{ field: DecimalFieldName; text: string }, { value: string } | { message: string }>;
  'rebalancing.strategy': OpSignature<None, StrategyBundle>;
  'rebalancing.addTarget': OpSignature<{ ticker: string; now: number }, null>;
  'rebalancing.setTargetPct': OpSignature<{ ticker: string; pct: string; now: number }, null>;
  'rebalancing.moveTarget': OpSignature<{ ticker: string; direction: 'up' | 'down'; now: number }, null>;
  'rebalancing.removeTarget': OpSignature<{ ticker: string }, null>;
  'rebalancing.setAvailability': OpSignature<{ accountId: string; ticker: string; on: boolean }, null>;
  'rebalancing.copyAvailability': OpSignature<{ fromAccountId: string; toAccountId: string }, null>;
  'rebalancing.lotsFrom': OpSignature<None, number | null>;
  'rebalancing.session': OpSignature<
    {
      today: string;
      now: number;
      localOffsetMinutes: number;
      localOffsets?: { from: number; offsetMinutes: number }[];
      form: SessionForm;
      answers?: Record<string, unknown>;
      fxT1?: Record<string, Record<string, string | null>>;
    },
    RebalancingSessionAnswer
  >;
}
