import type { TransactionRecord } from '../db/schema';
import { getRelataDb, relataMutate, type RelataDb } from '../db';
import type { MoneyJson } from '../valuation/netWorth';

/*
 * Purchase funding over the core: the automatic deposits ("Dopłata do zakupu") that pay for a
 * purchase are planned and written with it in one change.
 */

export type FundingMode = 'EXTERNAL' | 'ACCOUNT_CASH';

export interface FundingChoice {
  funding: FundingMode;
  topUp?: boolean;
}

export type PurchaseInput = Partial<TransactionRecord> & Pick<TransactionRecord, 'assetId' | 'accountId' | 'date'>;

export type FundingPlan =
  | { status: 'ready'; buy: TransactionRecord; deposit: TransactionRecord | null }
  | { status: 'shortfall'; available: MoneyJson; shortfall: MoneyJson };

const asBuy = (purchase: PurchaseInput) => ({ ...purchase, type: 'BUY' });

/** The account's cash at the end of the purchase's UTC day, without that purchase and its deposits. */
export function availableAccountCash(accountId: string, date: number, excludeBuyId?: string | null): MoneyJson {
  return getRelataDb().call('funding.availableCash', { accountId, date, excludeBuyId: excludeBuyId ?? null });
}

export function planPurchaseFunding(purchase: PurchaseInput, choice: FundingChoice, now: number = Date.now()): FundingPlan {
  return getRelataDb().call('funding.plan', { purchase: asBuy(purchase), choice, now });
}

/**
 * Plans and, when ready, writes the purchase with its deposit inside the caller's change (`db` from
 * `relataMutate`), so the old deposits, the purchase and the new deposit land together.
 */
export function savePurchaseWithFunding(
  db: RelataDb,
  purchase: PurchaseInput,
  choice: FundingChoice,
  now: number = Date.now(),
): FundingPlan {
  return db.call('funding.savePurchase', { purchase: asBuy(purchase), choice, now });
}

/** The same as one change of its own. */
export const savePurchase = (purchase: PurchaseInput, choice: FundingChoice, now: number = Date.now()) =>
  relataMutate((db) => savePurchaseWithFunding(db, purchase, choice, now));

export const deletePurchaseWithFunding = (db: RelataDb, purchaseId: string) =>
  db.call('funding.deletePurchase', { purchaseId });

export const deleteFundingDeposits = (db: RelataDb, purchaseIds: readonly string[]) =>
  db.call('funding.deleteDeposits', { purchaseIds });

export const detectFundingMode = (purchase: TransactionRecord): FundingMode =>
  getRelataDb().call('funding.detectMode', { purchase });

export const resplitFundingDeposits = (
  db: RelataDb,
  purchaseId: string,
  newRows: readonly TransactionRecord[],
  now: number = Date.now(),
) => db.call('funding.resplit', { purchaseId, newRows, now });

export const moveFundingDeposits = (
  db: RelataDb,
  purchaseIds: readonly string[],
  subPortfolioId: string | null,
  now: number = Date.now(),
) => db.call('funding.move', { purchaseIds, subPortfolioId, now });

export const backfillPurchaseFunding = (
  db: RelataDb,
  accountId: string,
  purchaseIds: readonly string[],
  now: number = Date.now(),
) => db.call('funding.backfill', { accountId, purchaseIds, now });
