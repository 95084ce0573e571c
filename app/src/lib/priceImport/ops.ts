import type { StagedText } from '../../core/coreOps';
import type { OpSignature } from '../../core/ops';
import type { PriceHistoryImport } from './priceImport';

/** Price history from a CSV file of a history tab: matching and preview, then the write. */
export interface PriceImportOps {
  'priceImport.parse': OpSignature<{ text: string | StagedText; rows?: false }, PriceHistoryImport>;
  'priceImport.save': OpSignature<{ import: PriceHistoryImport } | { text: string | StagedText }, number>;
}
