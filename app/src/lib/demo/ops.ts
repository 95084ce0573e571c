import type { OpSignature } from '../../core/ops';

export interface DemoSeedSummary {
  purchases: number;
  deposits: number;
  historyRows: number;
  shift: number;
}

/** The demo's invented portfolio, written into the in-memory database in one transaction. */
export interface DemoOps {
  'demo.seed': OpSignature<{ now: number; localOffsetMinutes: number; sheetsHost: string }, DemoSeedSummary>;
}
