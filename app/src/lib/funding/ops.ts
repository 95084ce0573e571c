import type { OpSignature } from '../../core/ops';
import type { AccountRecord, AssetRecord, TransactionRecord } from '../db/schema';
import type { MoneyJson } from '../valuation/netWorth';
import type { FundingChoice, FundingMode, FundingPlan } from './funding';

type Purchase = Partial<TransactionRecord>;

/** Purchase funding: the automatic deposits that pay for purchases. */
export interface FundingOps {
  'funding.purchaseCost': OpSignature<{ purchase: Purchase; account: AccountRecord }, MoneyJson>;
  'funding.availableCash': OpSignature<{ accountId: string; date: number; excludeBuyId?: string | null }, MoneyJson>;
  'funding.plan': OpSignature<{ purchase: Purchase; choice: FundingChoice; now: number; asset?: AssetRecord }, FundingPlan>;
  'funding.savePurchase': OpSignature<{ purchase: Purchase; choice: FundingChoice; now: number }, FundingPlan>;
  'funding.deleteDeposits': OpSignature<{ purchaseIds: readonly string[] }, number>;
  'funding.deletePurchase': OpSignature<{ purchaseId: string }, null>;
  'funding.detectMode': OpSignature<{ purchase: Purchase }, FundingMode>;
  'funding.resplit': OpSignature<{ purchaseId: string; newRows: readonly TransactionRecord[]; now: number }, null>;
  'funding.move': OpSignature<{ purchaseIds: readonly string[]; subPortfolioId: string | null; now: number }, null>;
  'funding.backfill': OpSignature<{ accountId: string; purchaseIds: readonly string[]; now: number }, number>;
}
