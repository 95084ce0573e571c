import { readInBackground, writeInBackground } from '../db';
import { typedSourceError } from '../market/sourceErrors';

/*
 * Price history from a CSV file saved from a history tab of the spreadsheet template. The core
 * parses and matches the file for a preview, and stores it in one transaction, both on the background
 * engine so a long file does not stop the page.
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
export async function parsePriceHistoryImport(text: string): Promise<PriceHistoryImport> {
  try {
    return await readInBackground(async (engine) => {
      const input = await engine.stage(text);
      try {
        return await engine.call('priceImport.parse', { text: input });
      } finally {
        await engine.release(input);
      }
    });
  } catch (error) {
    throw typedSourceError(error);
  }
}

/** Stores the import in one write and answers its row count; a failure stores nothing. */
export async function savePriceHistoryImport(data: PriceHistoryImport): Promise<number> {
  try {
    return await writeInBackground(
      (engine) => engine.call('priceImport.save', { import: data }),
      () => true,
    );
  } catch (error) {
    throw typedSourceError(error);
  }
}
