import { readInBackground, releaseKept, writeInBackground } from '../db';
import { typedSourceError } from '../market/sourceErrors';

/*
 * Price history from a CSV file saved from a history tab of the spreadsheet template. The core
 * parses and matches the file for a preview, and stores it in one transaction, both on the background
 * engine so a long file does not stop the page. The file stays staged there between the two: years of
 * daily closes sent to the page with the preview and back with the save held up the page twice.
 */

export const HISTORY_IMPORT_ROLES = ['historia_mies', 'historia_rok'] as const;
export type HistoryImportRole = (typeof HISTORY_IMPORT_ROLES)[number];

export interface PriceHistoryImport {
  role: HistoryImportRole;
  instruments: { ticker: string; from: string; to: string; rows: number; inPortfolio: boolean }[];
  rejected: { line: number; reason: string }[];
  skippedNoCurrency: string[];
  rowCount: number;
  rows?: { ticker: string; date: string; close: number; currency: string; low: number | null; high: number | null }[];
}

/** The preview of a picked file, whose text waits staged under `staged` for the save (or the discard). */
export type PriceHistoryPreview = Omit<PriceHistoryImport, 'rows'> & { staged: number };

/** The file matched to the user's instruments; a wrong or missing marker fails with `SheetTemplateError`. */
export async function parsePriceHistoryImport(text: string): Promise<PriceHistoryPreview> {
  try {
    return await readInBackground(async (engine) => {
      const input = await engine.stage(text);
      try {
        return { ...(await engine.call('priceImport.parse', { text: input, rows: false })), staged: input.input };
      } catch (error) {
        await engine.release(input);
        throw error;
      }
    });
  } catch (error) {
    throw typedSourceError(error);
  }
}

/**
 * Stores the previewed file in one write and answers its row count; the file is dropped then. A failure
 * stores nothing and keeps the file for another try (or the discard).
 */
export async function savePriceHistoryImport(preview: PriceHistoryPreview): Promise<number> {
  let stored: number;
  try {
    stored = await writeInBackground(
      (engine) => engine.call('priceImport.save', { text: { input: preview.staged } }),
      () => true,
    );
  } catch (error) {
    throw typedSourceError(error);
  }
  await releaseKept(preview.staged);
  return stored;
}

/** Drops a previewed file that will not be saved. */
export const discardPriceHistoryImport = (preview: PriceHistoryPreview): Promise<void> => releaseKept(preview.staged);
