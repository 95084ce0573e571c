import type { OpSignature } from '../../core/ops';
import type { TransactionRecord } from '../db/schema';
import type { AssetSettingsForm, EditValues, HubOutcome, TransferSource } from './assetHub';

type Stamp = { now: number; localOffsetMinutes: number };
type Funding = { funding?: { external: boolean; topUp?: boolean }; fxRate?: number | null };

/** The asset dialog: settings, quick operations, transfers, history edits and account moves. */
export interface AssetHubOps {
  'assetHub.history': OpSignature<{ assetId: string }, TransactionRecord[]>;
  'assetHub.transferSources': OpSignature<{ assetId: string }, TransferSource[]>;
  'assetHub.countOnAccount': OpSignature<{ assetId: string; accountId: string }, number>;
  'assetHub.valuationAllowed': OpSignature<{ assetId: string }, boolean>;
  'assetHub.readNumber': OpSignature<{ text: string; allowNegative?: boolean }, string | null>;
  'assetHub.addTransaction': OpSignature<
    {
      assetId: string;
      kind: 'BUY' | 'SELL' | 'ADJUSTMENT';
      direction?: 'increase' | 'decrease';
      quantity: string;
      price: string;
      date: string;
      accountId: string;
      subPortfolioId?: string | null;
    } & Funding &
      Stamp,
    HubOutcome
  >;
  'assetHub.addDividend': OpSignature<
    {
      assetId: string;
      date: string;
      amount: string;
      accountId: string;
      subPortfolioId?: string | null;
      fxRate?: number | null;
    } & Stamp,
    HubOutcome
  >;
  'assetHub.transfer': OpSignature<
    { assetId: string; sourceKey: string; targetKey: string; quantity: string } & Stamp,
    TransactionRecord[]
  >;
  'assetHub.editTransaction': OpSignature<{ transactionId: string; values: EditValues } & Funding & Stamp, HubOutcome>;
  'assetHub.split': OpSignature<
    { transactionId: string; quantity: string } & Stamp,
    { part1: TransactionRecord; part2: TransactionRecord }
  >;
  'assetHub.deleteTransaction': OpSignature<{ transactionId: string }, null>;
  'assetHub.moveToAccount': OpSignature<
    { assetId: string; fromAccountId: string; toAccountId: string; now: number },
    number
  >;
  'assetHub.rename': OpSignature<{ assetId: string; ticker: string; type: string; now: number }, null>;
  'assetHub.saveSettings': OpSignature<{ assetId: string; form: AssetSettingsForm } & Stamp, null>;
}
