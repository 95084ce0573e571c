import type { StagedText } from '../../core/coreOps';
import type { OpSignature } from '../../core/ops';
import type { CsvExportText, CsvImportResult, CsvParseResult, ImportMode, ImportRow, QuickStartQuote } from './transactionsCsv';

/** Transactions in and out as semicolon-separated text. */
export interface TransactionsCsvOps {
  'transactionsCsv.export': OpSignature<{ now: number }, CsvExportText>;
  'transactionsCsv.parse': OpSignature<
    {
      text: string | StagedText;
      now: number;
      localOffsetMinutes: number;
      quotes?: Record<string, QuickStartQuote>;
      preview?: number;
    },
    CsvParseResult
  >;
  'transactionsCsv.import': OpSignature<
    ({ staged: number } | { rows: ImportRow[] }) & { mode: ImportMode; now: number },
    CsvImportResult
  >;
  'transactionsCsv.vocabulary': OpSignature<
    Record<string, never>,
    { maxFileBytes: number; maxLines: number; fileTooLarge: string }
  >;
  'transactionsCsv.validateRow': OpSignature<
    { ticker: string; quantity: string; type?: string },
    { valid: true } | { valid: false; error: string }
  >;
}
