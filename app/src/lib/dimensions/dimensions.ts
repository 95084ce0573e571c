import { getLoadedCore } from '../../core/client';
import type { CoreArgsParam, CoreResult, PlainOp } from '../../core/ops';
import { CORE_VOCABULARY, type DimensionKey } from '../../core/vocabulary';

export type { DimensionKey };

/** Classification dimensions of instruments; the matching rules live in the core. */
const vocabulary = CORE_VOCABULARY.dimensions;
export const DIMENSION_KEYS: readonly DimensionKey[] = vocabulary.dimensionKeys;
export const REGION_LABELS: Readonly<Record<string, string>> = vocabulary.regionLabels;
export const ASSET_CLASS_LABELS: Readonly<Record<string, string>> = vocabulary.assetClassLabels;
export const MARKET_TYPE_LABELS: Readonly<Record<string, string>> = vocabulary.marketTypeLabels;
export const DIMENSION_ALIASES = vocabulary.dimensionAliases;
export const SECTOR_THEMES: readonly string[] = vocabulary.sectorThemes;
export const DIMENSION_CURRENCIES: readonly string[] = vocabulary.dimensionCurrencies;
export const MIXED_CURRENCY: string = vocabulary.mixedCurrency;
export const MIXED_CURRENCY_LABEL: string = vocabulary.mixedCurrencyLabel;

const call = <K extends PlainOp>(operation: K, ...args: CoreArgsParam<K>): CoreResult<K> =>
  getLoadedCore().call(operation, ...args);

/** The matching key of a text: no diacritics, ł as l, lower case, one space for runs of blanks and underscores. */
export const normalizeDimensionText = (text: string): string => call('dimensions.normalize', { text });

/** The code of a text in a dimension, or null (never fails). */
export const parseDimensionValue = (dimension: DimensionKey, text: string | null | undefined): string | null =>
  call('dimensions.parse', { dimension, text: text ?? null });

/** The text to show for a stored value: the Polish label of its code, or the text as given. */
export const dimensionValueLabel = <T extends string | null | undefined>(dimension: DimensionKey, text: T): string | T =>
  call('dimensions.label', { dimension, text: text ?? null }) ?? text;
