import { getRelataDb, relataMutate } from '../db';
import { typedSourceError, withTypedErrors } from '../market/sourceErrors';

/*
 * Price history from a CSV file saved from a history tab of the spreadsheet template. The core
 * parses and matches the file for a preview, and stores it in one transaction.
 */

export const HISTORY_IMPORT_ROLES = ['historia_mies', 'historia_rok'] as const;
export type HistoryImportRole = (typeof HISTORY_IMPORT_ROLES)[number];

export interface PriceHistoryImport {
  role: HistoryImportRole;
  instruments: { ticker: string; from: string; to: string; rows: number; inPortfolio: boolean }[];
  rejected: { line: number; reason: string }[];
  skippedNoCurrency: string[];
  rows: { ticker: string; date: string; close: number; currency: string; low: number | null; high: number | null }[];
}

/** The file matched to the user's instruments; a wrong or missing marker fails with `SheetTemplateError`. */
export const parsePriceHistoryImport = (text: string): PriceHistoryImport =>
  withTypedErrors(() => getRelataDb().call('priceImport.parse', { text }));

/** Stores the import in one write and answers its row count; a failure stores nothing. */
export async function savePriceHistoryImport(data: PriceHistoryImport): Promise<number> {
  try {
    return await relataMutate((db) => db.call('priceImport.save', { import: data }));
  } catch (error) {
    throw typedSourceError(error);
  }
}
