import type { AccountRecord, TransactionRecord } from '../db/schema';
import { getRelataDb, initializeDatabase, isDatabaseInitialized, relataMutate } from '../db';
import type { MoneyJson } from '../valuation/netWorth';

/*
 * Deposits, withdrawals and the cash ledger over the core: one schema checks new and edited
 * operations alike, and the ledger's rows and running balances come whole from one call.
 */

export interface CashOperationValues {
  accountId: string;
  amount: string;
  date: string;
  subPortfolioId: string | null;
  notes: string | null;
}

export type CashLedgerKind = 'DEPOSIT' | 'TOP_UP' | 'WITHDRAWAL' | 'BUY' | 'SELL' | 'DIVIDEND' | 'INTEREST';

export interface CashLedgerRow {
  tx: TransactionRecord;
  account: AccountRecord;
  kind: CashLedgerKind;
  /** Null when the stored amount is not a finite number: the row is listed (so it can be deleted) but left out of the balance. */
  delta: MoneyJson | null;
  leftOut: boolean;
  balanceAfter: MoneyJson;
  assetName: string | null;
  fee: MoneyJson | null;
  editable: boolean;
  deletable: boolean;
}

export type PendingCashChange =
  | { kind: 'delete'; id: string }
  | { kind: 'edit'; id: string; next: CashOperationValues };

export interface NegativeFinding {
  amount: MoneyJson;
  date: string;
  accountId: string;
  account: AccountRecord | null;
}

async function ready(): Promise<void> {
  if (!isDatabaseInitialized()) await initializeDatabase();
}

export async function addCashOperation(type: 'DEPOSIT' | 'WITHDRAWAL', values: CashOperationValues): Promise<TransactionRecord> {
  await ready();
  return relataMutate((db) => db.call('cash.addOperation', { type, values, now: Date.now() }));
}

export async function updateCashOperation(id: string, values: CashOperationValues): Promise<TransactionRecord> {
  await ready();
  return relataMutate((db) => db.call('cash.updateOperation', { id, values, now: Date.now() }));
}

export async function deleteCashOperation(id: string): Promise<void> {
  await ready();
  await relataMutate((db) => db.call('cash.deleteOperation', { id }));
}

/** The core's answer: each account once, and rows that name theirs by id (a row repeating its account made a long ledger slow to build and read). */
export interface CashLedgerAnswer {
  accounts: Record<string, AccountRecord>;
  rows: (Omit<CashLedgerRow, 'account'> & { accountId: string })[];
}

/** Rows with their account objects re-attached: rows of one account share the same object. */
export function attachLedgerAccounts(answer: CashLedgerAnswer): CashLedgerRow[] {
  return answer.rows.map(({ tx, accountId, kind, delta, leftOut, balanceAfter, assetName, fee, editable, deletable }) => {
    const account = answer.accounts[accountId];
    if (!account) throw new Error(`The ledger's answer lacks account ${accountId}`);
    return { tx, account, kind, delta, leftOut, balanceAfter, assetName, fee, editable, deletable };
  });
}

export const buildCashLedgerRows = (accountId: string | null): CashLedgerRow[] =>
  attachLedgerAccounts(getRelataDb().call('cash.ledger', { accountId }));

export const checkNegativeBalance = (change: PendingCashChange): NegativeFinding | null =>
  getRelataDb().call('cash.checkNegative', { change });
