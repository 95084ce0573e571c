import type { TransactionRecord } from '../db/schema';
import { getRelataDb, initializeDatabase, isDatabaseInitialized, localOffsetMinutes, relataMutate, relataMutateIf, type RelataWriter } from '../db';
import type { MoneyJson } from '../valuation/netWorth';
import { currentFxRate, fxMidAt } from '../prices/quotes';

/*
 * The asset dialog's writes over the core. The core validates and writes in one change; a write in a
 * foreign currency first answers which NBP rate it needs, which is fetched here and handed back.
 */

export const GENERAL_PORTFOLIO_KEY = '__GENERAL__';

export interface TransferSource {
  key: string;
  name: string;
  quantity: string;
}

export interface EditValues {
  date: string;
  price: string;
  quantity: string;
  fee: string;
  accountId: string;
  subPortfolioId?: string | null;
}

export interface AssetSettingsForm {
  ticker: string;
  type: string;
  valuation: string;
  valuationDate: string;
  initialValuation: string;
  initialValuationDate: string;
  dimensions: Record<string, string>;
  copyFromCatalog: boolean;
  catalogEntry?: { name: string; dimensions: Record<string, string> } | null;
  dividendPerShare: string;
  managementMode: 'GLOBAL' | 'GRANULAR';
  subPortfolioId: string | null;
}

export type HubOutcome =
  | { status: 'done'; written: TransactionRecord[] }
  | { status: 'rate'; currency: string; date: string; historical: boolean; failure: string }
  | { status: 'shortfall'; available: MoneyJson; shortfall: MoneyJson };

/** What a write answers to the form: done, a funding shortfall to show, or nothing more. */
export type HubResult = { status: 'done' } | { status: 'shortfall'; available: MoneyJson; shortfall: MoneyJson };

const stamp = () => {
  const now = Date.now();
  return { now, localOffsetMinutes: localOffsetMinutes(now) };
};

async function ready(): Promise<void> {
  if (!isDatabaseInitialized()) await initializeDatabase();
}

/** Runs a write that may ask for a rate; the rate is fetched once and the write repeated with it. */
async function withRate(write: (db: RelataWriter, fxRate: number | null) => HubOutcome): Promise<HubResult> {
  await ready();
  const wrote = (o: HubOutcome) => o.status === 'done';
  const first = await relataMutateIf((db) => write(db, null), wrote);
  if (first.status !== 'rate') return first.status === 'done' ? { status: 'done' } : first;
  let rate: number;
  try {
    const text = first.historical ? await fxMidAt(first.currency, first.date) : await currentFxRate(first.currency);
    rate = Number(text);
    if (!Number.isFinite(rate) || rate <= 0) throw new Error(`rate ${text}`);
  } catch (error) {
    console.warn('FX lookup failed:', error);
    throw new Error(first.failure);
  }
  const second = await relataMutateIf((db) => write(db, rate), wrote);
  if (second.status === 'rate') throw new Error(second.failure);
  return second.status === 'done' ? { status: 'done' } : second;
}

export interface QuickTransactionInput {
  kind: 'BUY' | 'SELL' | 'ADJUSTMENT';
  direction: 'increase' | 'decrease';
  quantity: string;
  price: string;
  date: string;
  accountId: string;
  subPortfolioId: string | null;
  external: boolean;
  topUp: boolean;
}

export function addQuickTransaction(assetId: string, input: QuickTransactionInput): Promise<HubResult> {
  const { external, topUp, ...rest } = input;
  return withRate((db, fxRate) =>
    db.call('assetHub.addTransaction', { assetId, ...rest, funding: { external, topUp }, fxRate, ...stamp() }),
  );
}

export function addQuickDividend(
  assetId: string,
  input: { date: string; amount: string; accountId: string; subPortfolioId: string | null },
): Promise<HubResult> {
  return withRate((db, fxRate) => db.call('assetHub.addDividend', { assetId, ...input, fxRate, ...stamp() }));
}

export function saveTransactionEdit(
  transactionId: string,
  values: EditValues,
  funding: { external: boolean; topUp: boolean },
): Promise<HubResult> {
  return withRate((db, fxRate) =>
    db.call('assetHub.editTransaction', { transactionId, values, funding, fxRate, ...stamp() }),
  );
}

export async function transferBetweenSubPortfolios(
  assetId: string,
  sourceKey: string,
  targetKey: string,
  quantity: string,
): Promise<void> {
  await ready();
  await relataMutate((db) => db.call('assetHub.transfer', { assetId, sourceKey, targetKey, quantity, ...stamp() }));
}

export async function splitHistoryTransaction(transactionId: string, quantity: string): Promise<void> {
  await ready();
  await relataMutate((db) => db.call('assetHub.split', { transactionId, quantity, ...stamp() }));
}

export async function deleteHistoryTransaction(transactionId: string): Promise<void> {
  await ready();
  await relataMutate((db) => db.call('assetHub.deleteTransaction', { transactionId }));
}

export async function moveAssetToAccount(assetId: string, fromAccountId: string, toAccountId: string): Promise<number> {
  await ready();
  return relataMutate((db) =>
    db.call('assetHub.moveToAccount', { assetId, fromAccountId, toAccountId, now: Date.now() }),
  );
}

export async function saveAssetSettings(assetId: string, form: AssetSettingsForm): Promise<void> {
  await ready();
  await relataMutate((db) => db.call('assetHub.saveSettings', { assetId, form, ...stamp() }));
}

export const loadAssetHistory = (assetId: string): TransactionRecord[] =>
  getRelataDb().call('assetHub.history', { assetId });

export const transferSources = (assetId: string): TransferSource[] =>
  getRelataDb().call('assetHub.transferSources', { assetId });

export const countAssetTransactionsOnAccount = (assetId: string, accountId: string): number =>
  getRelataDb().call('assetHub.countOnAccount', { assetId, accountId });

export const manualValuationAllowed = (assetId: string): boolean =>
  getRelataDb().call('assetHub.valuationAllowed', { assetId });

/** A typed number as the core reads it (a comma as the point, nothing left over), or null. */
export const readTypedNumber = (text: string, allowNegative = false): string | null =>
  getRelataDb().call('assetHub.readNumber', { text, allowNegative });
