import { getLoadedCore } from '../../core/client';
import type { CoreArgsParam, CoreResult, PlainOp } from '../../core/ops';
import { CORE_VOCABULARY, type SheetRole } from '../../core/vocabulary';
import { SHEETS_HOST } from '../../config';
import type { AssetType, PriceSourceRecord } from '../db/schema';
import { getRelataDb, priceSources, relataMutateIf } from '../db';
import { downloadText } from '../market/download';
import type { NetworkPurpose } from '../network/networkLog';
import { typedSourceError, withTypedErrors, type SheetTemplateErrorDetail } from '../market/sourceErrors';

/*
 * The published copy of the program's spreadsheet template: its link, the CSV address of each tab,
 * the tab readers and the instrument catalogue. Parsing and storing are the core's; this module
 * downloads tabs and passes the configured document host.
 */

const vocabulary = CORE_VOCABULARY.sheet;
export type { SheetRole };
export const SHEET_ROLES: readonly SheetRole[] = vocabulary.roles;
export const SHEET_TEMPLATE_VERSION: number = vocabulary.version;
export const INDEX_TAB_HEADERS: Readonly<Record<string, string>> = vocabulary.headers.index;
export const PRICES_TAB_HEADERS: Readonly<Record<string, string>> = vocabulary.headers.prices;
export const CATALOG_TAB_HEADERS: Readonly<Record<string, string>> = vocabulary.headers.catalog;
export const HISTORY_TAB_HEADERS: Readonly<Record<string, string>> = vocabulary.headers.history;
export const SHEET_FETCH_TIMEOUT_MS: number = vocabulary.fetchTimeoutMs;
export const CATALOG_SEARCH_LIMIT: number = vocabulary.searchLimit;
/** A price source that is no longer stored. */
export const SOURCE_GONE = 'Nie znaleziono źródła';

export interface CatalogEntry {
  ticker: string;
  name: string;
  googleTicker?: string;
  isin?: string;
  type?: AssetType;
  listingCurrency?: string;
  dimensions: Record<string, string>;
}

export type CatalogHit = CatalogEntry;

export interface HistoryTabRow {
  ticker: string;
  date: string;
  close: number | string;
  low?: number | string;
  high?: number | string;
  currency?: string;
}

const plain = <K extends PlainOp>(operation: K, ...args: CoreArgsParam<K>): CoreResult<K> =>
  withTypedErrors(() => getLoadedCore().call(operation, ...args));

/** The document key of a published link; `SheetTemplateError` `NotPublishedLink` otherwise. */
export const parsePublishedSheetLink = (link: string, sheetsHost: string = SHEETS_HOST): string =>
  plain('sheet.parsePublishedLink', { link, sheetsHost }).key;

/** The CSV address of the document's first tab, or of the tab with that gid. */
export const publishedSheetCsvUrl = (key: string, gid?: string, sheetsHost: string = SHEETS_HOST): string =>
  plain('sheet.csvUrl', { key, ...(gid === undefined ? {} : { gid }), sheetsHost });

export const readSheetMarker = (text: string): { role: string; version: number } | null =>
  plain('sheet.readMarker', { text });

/** The tab's text after its marker line, once the marker is checked. */
export const sheetTabBody = (text: string, role: SheetRole, gid?: string): string =>
  plain('sheet.tabBody', { text, role, ...(gid === undefined ? {} : { gid }) });

/** The index tab: role → gid. */
export const parseIndexTab = (text: string): Partial<Record<SheetRole, string>> => plain('sheet.parseIndexTab', { text });

export const parseCatalogTab = (
  text: string,
  headers?: Readonly<Record<string, string>>,
  gid?: string,
): { entries: CatalogEntry[]; warnings: string[] } =>
  plain('sheet.parseCatalogTab', { text, ...(headers ? { headers } : {}), ...(gid === undefined ? {} : { gid }) });

export const parseHistoryTab = (
  text: string,
  role: 'historia_mies' | 'historia_rok',
  options: { gid?: string; decimalSeparator?: string } = {},
): { rows: HistoryTabRow[]; rejected: { line: number; reason: string }[] } =>
  plain('sheet.parseHistoryTab', { text, role, ...options });

export const sheetTemplateErrorMessage = (detail: SheetTemplateErrorDetail): string =>
  plain('sheet.errorMessage', { detail });

/** One tab's text, aborted after 10 s; a refused status fails with `HttpStatusError`. */
export const fetchSheetTab = (url: string, purpose: NetworkPurpose): Promise<string> =>
  downloadText(url, { purpose, timeoutMs: SHEET_FETCH_TIMEOUT_MS });

/** Downloads the source's catalogue tab and replaces the source's catalogue with it in one write. */
export async function importCatalogTab(
  source: PriceSourceRecord,
  sheetsHost: string = SHEETS_HOST,
  now: () => number = Date.now,
): Promise<{ count: number; warnings: string[] }> {
  let reading: PriceSourceRecord = source;
  for (;;) {
    const url = plain('sheet.catalogUrl', { source: reading, sheetsHost });
    const text = await fetchSheetTab(url, 'own-source-catalog');
    const outcome = await relataMutateIf(
      (db): { imported: { count: number; warnings: string[] } } | { edited: PriceSourceRecord } => {
        // The source may have been deleted while its tab was on its way: its catalogue went with it.
        const stored = db.first(priceSources, { id: source.id });
        if (!stored) throw new Error(SOURCE_GONE);
        // Or edited: pointed at another tab, whose catalogue is then fetched, or given other column
        // names, with which the tab is read. The catalogue is always that of the source as it is now.
        if (plain('sheet.catalogUrl', { source: stored, sheetsHost }) !== url) return { edited: stored };
        return { imported: db.call('sheet.importCatalog', { source: stored, text, now: now() }) };
      },
      (result) => 'imported' in result,
    ).catch((error: unknown) => {
      throw typedSourceError(error);
    });
    if ('imported' in outcome) return outcome.imported;
    reading = outcome.edited;
  }
}

/** Catalogue instruments whose ticker, name or ISIN holds the text literally; 20 at most. */
export const searchInstrumentCatalog = (text: string): CatalogHit[] =>
  withTypedErrors(() => getRelataDb().call('sheet.searchCatalog', { text }));
