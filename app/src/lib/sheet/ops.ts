import type { OpSignature } from '../../core/ops';
import type { SheetRole } from '../../core/vocabulary';
import type { PriceSourceRecord } from '../db/schema';
import type { SheetTemplateErrorDetail } from '../market/sourceErrors';
import type { CatalogEntry, CatalogHit, HistoryTabRow } from './sheetTemplate';

type SourceRef = { source: PriceSourceRecord } | { sourceId: string };

/** The published spreadsheet template and the instrument catalogue. */
export interface SheetOps {
  'sheet.vocabulary': OpSignature<Record<string, never>, unknown>;
  'sheet.parsePublishedLink': OpSignature<{ link: string; sheetsHost: string }, { key: string }>;
  'sheet.csvUrl': OpSignature<{ key: string; gid?: string; sheetsHost: string }, string>;
  'sheet.readMarker': OpSignature<{ text: string }, { role: string; version: number } | null>;
  'sheet.tabBody': OpSignature<{ text: string; role: SheetRole; gid?: string }, string>;
  'sheet.parseIndexTab': OpSignature<{ text: string }, Partial<Record<SheetRole, string>>>;
  'sheet.parseCatalogTab': OpSignature<
    { text: string; headers?: Readonly<Record<string, string>>; gid?: string },
    { entries: CatalogEntry[]; warnings: string[] }
  >;
  'sheet.parseHistoryTab': OpSignature<
    { text: string; role: SheetRole; gid?: string; decimalSeparator?: string },
    { rows: HistoryTabRow[]; rejected: { line: number; reason: string }[] }
  >;
  'sheet.catalogUrl': OpSignature<{ source: PriceSourceRecord; sheetsHost: string }, string>;
  'sheet.importCatalog': OpSignature<SourceRef & { text: string; now: number }, { count: number; warnings: string[] }>;
  'sheet.searchCatalog': OpSignature<{ text: string }, CatalogHit[]>;
  'sheet.errorMessage': OpSignature<{ detail: SheetTemplateErrorDetail }, string>;
}
