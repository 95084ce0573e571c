import { getLoadedCore } from '../../core/client';
import type { EngineSession } from '../../core/backgroundEngine';
import type { FileText } from '../../core/engineProtocol';
import { CORE_VOCABULARY } from '../../core/vocabulary';
import type { AssetType, TransactionType } from '../db/schema';
import {
  localOffsetMinutes,
  readInBackground,
  releaseKept,
  writeInBackground,
} from '../db';
import { getMarketDataService, type LatestPrice } from '../market/marketData';
import { currentFxRate } from '../prices/quotes';

/*
 * Transactions in and out as semicolon-separated text. The core writes the file, reads and prices an
 * import and writes it in one transaction; this module fetches what a holdings list needs (latest
 * prices and NBP rates) and announces and saves a finished import.
 */

export type ImportMode = 'append' | 'replace';

/** One accepted line of a file; the numbers are decimal texts so nothing is lost on the way. */
export interface ImportRow {
  line: number;
  ticker: string;
  name: string;
  type: AssetType;
  transactionType: TransactionType;
  /** Milliseconds: midnight UTC of the line's date. */
  date: number;
  quantity: string;
  price: string;
  currency: string;
  fxRate: string;
  fee: string;
  subPortfolioName: string | null;
  metadata: { isManual: true } | null;
}

export interface CsvRowError {
  line: number;
  reason: string;
}

export interface CsvParseResult {
  format: 'full' | 'quickStart';
  /** The first rows (all of them when no preview length was asked for), and how many there are. */
  rows: ImportRow[];
  rowCount: number;
  /** The first refused lines, and how many there are. */
  errors: CsvRowError[];
  errorCount: number;
  /** The token of the parsed rows the core keeps for `importTransactions`. */
  staged: number;
  /** Holdings-list tickers still to be priced (only between the two passes). */
  pendingTickers: string[];
  /** Distinct tickers of the rows not yet among the assets, and those already there. */
  newAssets: number;
  existingAssets: number;
}

export type QuickStartQuote =
  | { price: number | string; currency: string; stale?: boolean; fxRate?: string | number | null }
  | { error: string };

/** The export as the core writes it. */
export interface CsvExportText {
  text: string;
  fileName: string;
  mimeType: string;
}

/** The export as it is saved: its text made a Blob beside the page. */
export interface CsvExport {
  file: Blob;
  fileName: string;
  mimeType: string;
}

export interface CsvImportResult {
  transactions: number;
  createdAssets: number;
  fundingDeposits: number;
}

/** Where a holdings list's prices come from; the defaults are the routed latest price and NBP's current rate. */
export interface CsvPriceLookups {
  getLatestPrice?: (ticker: string) => Promise<LatestPrice>;
  getFXRate?: (currency: string) => Promise<string | number>;
}

const messageOf = (error: unknown): string =>
  error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : 'nieznany błąd';

/**
 * The whole transaction history as the file, with its file name and media type; written by the
 * background engine over a copy of the database, so a long history does not hold the page.
 */
export function exportTransactionsCsv(now: number = Date.now()): Promise<CsvExport> {
  return readInBackground((engine) => engine.file('transactionsCsv.export', { now }));
}

async function quoteOf(ticker: string, lookups: Required<CsvPriceLookups>): Promise<QuickStartQuote> {
  let price: LatestPrice;
  try {
    price = await lookups.getLatestPrice(ticker);
  } catch (error) {
    return { error: messageOf(error) };
  }
  const major = getLoadedCore().call('money.majorCurrencyOf', { code: price.currency }) ?? price.currency;
  let fxRate: string | number | null = null;
  if (major !== 'PLN' && !price.stale) {
    try {
      fxRate = await lookups.getFXRate(major);
    } catch (error) {
      console.error('Import FX lookup failed:', error);
    }
  }
  return { price: price.price, currency: price.currency, stale: price.stale, fxRate };
}

/** The largest file the program imports, and the message refusing a larger one. */
export const CSV_IMPORT_LIMITS = CORE_VOCABULARY.transactionsCsv;

/**
 * The file's rows and refused lines, the first `preview` of each with their counts; the background
 * engine keeps the parsed rows under `staged` for the import (`releaseParsed` drops them). The file's
 * text crosses into the engine once (both passes of a holdings list read it there). A holdings list
 * ("Ticker;Ilość") is priced at the latest prices, all tickers at once, each with its own outcome.
 */
export async function parseTransactionsCsv(
  text: FileText,
  lookups: CsvPriceLookups = {},
  preview?: number,
): Promise<CsvParseResult> {
  return readInBackground(async (engine) => {
    const input = await engine.stage(text);
    try {
      const parsed = await parseStaged(engine, input, lookups, preview);
      engine.keep(parsed.staged);
      return parsed;
    } finally {
      await engine.release(input);
    }
  });
}

/** Drops the rows a parse kept for its import. */
export const releaseParsed = (parsed: Pick<CsvParseResult, 'staged'>): Promise<void> => releaseKept(parsed.staged);

async function parseStaged(
  engine: EngineSession,
  text: { input: number },
  lookups: CsvPriceLookups,
  preview: number | undefined,
): Promise<CsvParseResult> {
  const now = Date.now();
  const base = { text, now, localOffsetMinutes: localOffsetMinutes(now), ...(preview === undefined ? {} : { preview }) };
  const first = await engine.call('transactionsCsv.parse', base);
  if (first.pendingTickers.length === 0) return first;
  engine.keep(first.staged);
  await engine.release(first.staged);
  const resolved: Required<CsvPriceLookups> = {
    getLatestPrice: lookups.getLatestPrice ?? ((ticker) => getMarketDataService().getLatestPrice(ticker)),
    getFXRate: lookups.getFXRate ?? ((currency) => currentFxRate(currency)),
  };
  const quotes: Record<string, QuickStartQuote> = {};
  await Promise.all(
    first.pendingTickers.map(async (ticker) => {
      quotes[ticker] = await quoteOf(ticker, resolved);
    }),
  );
  return engine.call('transactionsCsv.parse', { ...base, quotes });
}

/**
 * Writes the rows of a parse (kept under its `staged` token) on the account "Ogólne" in one
 * transaction (`replace` first removes every transaction and asset), on the background engine; the
 * page's database takes the result whole. A failure leaves nothing behind and announces nothing. The
 * kept rows are dropped either way.
 */
export async function importTransactions(
  parsed: Pick<CsvParseResult, 'staged' | 'rowCount'>,
  mode: ImportMode = 'append',
): Promise<CsvImportResult> {
  try {
    if (parsed.rowCount === 0) return { transactions: 0, createdAssets: 0, fundingDeposits: 0 };
    return await writeInBackground(
      (engine) => engine.call('transactionsCsv.import', { staged: parsed.staged, mode, now: Date.now() }),
      (written) => written.transactions > 0,
    );
  } finally {
    await releaseParsed(parsed);
  }
}
