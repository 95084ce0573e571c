import type { StagedText } from '../../core/coreOps';
import type { OpSignature } from '../../core/ops';
import type { BondDataFile, BondDataProblem } from './bondData';

type None = Record<string, never>;
type BondTransaction = { type: string; date: number | string; quantity: number | string };

/** Treasury bonds: the bond data file, its daily refresh and the valuation of bond lots. */
export interface BondsOps {
  'bonds.vocabulary': OpSignature<None, unknown>;
  'bonds.validate': OpSignature<{ file: unknown }, { valid: boolean; problems: BondDataProblem[]; data: BondDataFile | null }>;
  'bonds.builtIn': OpSignature<None, BondDataFile | null>;
  'bonds.getData': OpSignature<None, BondDataFile | null>;
  'bonds.activeAsOf': OpSignature<None, string | null>;
  'bonds.setOverride': OpSignature<{ data: BondDataFile | null }, string | null>;
  'bonds.readStored': OpSignature<None, BondDataFile | null>;
  'bonds.loadStored': OpSignature<None, string | null>;
  'bonds.hasBuiltInBondData': OpSignature<{ ticker: string }, boolean>;
  'bonds.checkDue': OpSignature<{ now: number }, boolean>;
  'bonds.acceptDownload': OpSignature<
    { now: number; localOffsetMinutes: number; status: number; body: string | StagedText | null; tooLarge?: boolean },
    { accepted: boolean; asOf: string | null; activeAsOf: string | null }
  >;
  'bonds.valueHolding': OpSignature<{ ticker: string; transactions: readonly BondTransaction[]; day: string }, unknown>;
  'bonds.valueAsset': OpSignature<
    {
      ticker: string;
      granular: boolean;
      transactions: readonly (BondTransaction & { accountId: string; subPortfolioId?: string | null })[];
      interestDates: readonly string[];
      day: string;
    },
    unknown
  >;
  'bonds.valuationLoop': OpSignature<{ lots: number; days: number }, string>;
}
