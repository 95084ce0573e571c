import type { DimensionKey } from '../../lib/dimensions/dimensions';
import type { StructureDimensionKey } from '../../lib/structure/ops';
import { UI_TEXTS } from '../../ui/texts';

export type { StructureDimensionKey };

const TEXTS = UI_TEXTS.PL.PORTFOLIO.STRUCTURE_DIMENSIONS;

export interface StructureDimension {
  key: StructureDimensionKey;
  label: string;
  explanation: string;
  /** The classification dimension behind the key; none for asset types and quote currencies. */
  classification: DimensionKey | null;
  /** Completes "Nie przypisałeś jeszcze … żadnej pozycji."; classification dimensions only. */
  emptyNoun: string | null;
}

const dimension = (
  key: StructureDimensionKey,
  classification: DimensionKey | null,
  texts: { label: string; explanation: string; emptyNoun?: string },
): StructureDimension => ({
  key,
  label: texts.label,
  explanation: texts.explanation,
  classification,
  emptyNoun: texts.emptyNoun ?? null,
});

/** The seven ways to split the portfolio, in the order the select lists them. */
export const STRUCTURE_DIMENSIONS: readonly StructureDimension[] = [
  dimension('typ', null, TEXTS.typ),
  dimension('waluta', null, TEXTS.waluta),
  dimension('ekspozycja', 'currency', TEXTS.ekspozycja),
  dimension('klasa', 'assetClass', TEXTS.klasa),
  dimension('region', 'region', TEXTS.region),
  dimension('rynek', 'marketType', TEXTS.rynek),
  dimension('temat', 'sector', TEXTS.temat),
];

export const DEFAULT_STRUCTURE_DIMENSION: StructureDimensionKey = 'typ';

/** The key named by the address, or the asset types for anything else. */
export function structureDimensionOf(value: string | null): StructureDimension {
  return STRUCTURE_DIMENSIONS.find((d) => d.key === value) ?? STRUCTURE_DIMENSIONS[0]!;
}
