import type { OpSignature } from '../../core/ops';
import type { CsvExport, CsvImportResult, CsvParseResult, ImportMode, ImportRow, QuickStartQuote } from './transactionsCsv';

/** Transactions in and out as semicolon-separated text. */
export interface TransactionsCsvOps {
  'transactionsCsv.export': OpSignature<{ now: number }, CsvExport>;
  'transactionsCsv.parse': OpSignature<
    { text: string; now: number; localOffsetMinutes: number; quotes?: Record<string, QuickStartQuote> },
    CsvParseResult
  >;
  'transactionsCsv.import': OpSignature<{ rows: ImportRow[]; mode: ImportMode; now: number }, CsvImportResult>;
  'transactionsCsv.validateRow': OpSignature<
    { ticker: string; quantity: string; type?: string },
    { valid: true } | { valid: false; error: string }
  >;
}
