import type { OpSignature } from '../../core/ops';
import type { DimensionKey } from '../../core/vocabulary';

/** Classification dimensions of instruments. */
export interface DimensionsOps {
  'dimensions.normalize': OpSignature<{ text: string }, string>;
  'dimensions.parse': OpSignature<{ dimension: DimensionKey; text?: string | null }, string | null>;
  'dimensions.label': OpSignature<{ dimension: DimensionKey; text?: string | null }, string | null>;
  'dimensions.vocabulary': OpSignature<Record<string, never>, unknown>;
}
