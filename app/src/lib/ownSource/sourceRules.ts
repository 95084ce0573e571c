import { plainTypedNumber, type TypedNumberRules } from '../money/typedNumber';
import { getLoadedCore } from '../../core/client';
import { SHEETS_HOST } from '../../config';
import type { AssetType, PriceSourceKind, PriceSourceRecord } from '../db/schema';
import { PRICEABLE_ASSET_TYPES } from '../db/schema';
import type { OwnSourceErrorDetail } from '../market/sourceErrors';
import { CATALOG_TAB_HEADERS, PRICES_TAB_HEADERS } from '../sheet/sheetTemplate';

/*
 * The record of an own price source, the editor's working form and the conversions between them.
 * Every rule a record must meet is the core's (`ownSource.validate`); this module names the record's
 * shapes and the form's defaults.
 */

export const MAX_PRICE_SOURCES = 2;
export const URL_PLACEHOLDERS = ['TICKER', 'FROM', 'TO', 'KEY'] as const;
export const REFRESH_INTERVAL_MINUTES = [15, 60, 1440] as const;
export const REFRESH_INTERVAL_LABELS: Readonly<Record<number, string>> = {
  15: '15 minut',
  60: '1 godzina',
  1440: '1 dzień',
};

export const OWN_SOURCE_NETWORK_HINT =
  'Nie udało się pobrać odpowiedzi. Adres musi pozwalać na odczyt z przeglądarki (CORS) — opublikowany arkusz (pub?output=csv) na to pozwala, wiele API nie. Alternatywa: import pliku CSV. Vexilor nigdy nie pośredniczy w żądaniach.';

/** What the editor hands to the store: the record's fields without id, position and status. */
export interface PriceSourcePayload {
  name: string;
  kind: PriceSourceKind;
  urlTemplate: string;
  apiKey: string | null;
  headers: Record<string, string> | null;
  mapping: Record<string, unknown>;
  currency?: string;
  factor: string;
  decimalSeparator?: string;
  assetTypes: AssetType[];
  tickerMap: Record<string, string>;
  minRefreshMinutes: number;
  activeRows?: number | null;
}

export interface SourceProblem {
  field: string;
  message: string;
}

/** A failed test, as `ownSourceErrorText` words it. */
export type SourceTestFailure =
  | { kind: 'invalid'; message: string; field?: string }
  | { kind: 'network'; message?: string }
  | { kind: 'http'; status: number }
  | { kind: 'UnknownDecimalSeparator' }
  | OwnSourceErrorDetail;

export type PriceSourceValidation = { success: true; data: PriceSourcePayload } | { success: false; problem: SourceProblem };

/** The record rules: the cleaned payload, or the first problem with its Polish message. */
export function validatePriceSource(payload: unknown): PriceSourceValidation {
  const answer = getLoadedCore().call('ownSource.validate', { payload, sheetsHost: SHEETS_HOST });
  return 'value' in answer ? { success: true, data: answer.value } : { success: false, problem: answer.problem };
}

/** The rules of a backup's list of sources; the first problem's message or null. */
export const priceSourceListProblem = (sources: unknown): string | null =>
  getLoadedCore().call('ownSource.validateList', { sources });

/** The template or a header uses `{KEY}` and the source has no key. */
export const needsApiKey = (source: Partial<PriceSourceRecord>): boolean =>
  getLoadedCore().call('ownSource.needsApiKey', { source });

/** The Polish text of a failed source test. */
export const ownSourceErrorText = (failure: SourceTestFailure): string =>
  getLoadedCore().call('ownSource.errorText', { failure, sheetsHost: SHEETS_HOST });

export interface TickerMapRow {
  ticker: string;
  sourceTicker: string;
}

export type CurrencyMode = 'fixed' | 'field';

/** The editor's working copy of a source. */
export interface PriceSourceForm {
  name: string;
  kind: PriceSourceKind;
  urlTemplate: string;
  apiKey: string;
  rowsPath: string;
  datePath: string;
  pricePath: string;
  currencyPath: string;
  tickerPath: string;
  tickerColumn: string;
  priceColumn: string;
  dateColumn: string;
  currencyColumn: string;
  delimiter: string;
  currencyMode: CurrencyMode;
  currency: string;
  factor: string;
  /** Empty: not chosen. */
  decimalSeparator: '' | ',' | '.';
  minRefreshMinutes: number;
  assetTypes: AssetType[];
  tickerMap: TickerMapRow[];
}

/**
 * The fixed-currency multiplier, e.g. 0,01 for prices given in pence. A text that is no number is
 * named in the words the save's own check of the factor uses.
 */
export const FACTOR_RULES: TypedNumberRules = { example: '0,01', notANumber: 'Mnożnik musi być liczbą większą od zera' };

export const PRICE_SOURCE_FORM_DEFAULTS: Readonly<PriceSourceForm> = {
  name: '',
  kind: 'csv',
  urlTemplate: '',
  apiKey: '',
  rowsPath: '',
  datePath: '',
  pricePath: '',
  currencyPath: '',
  tickerPath: '',
  tickerColumn: '',
  priceColumn: '',
  dateColumn: '',
  currencyColumn: '',
  delimiter: 'auto',
  currencyMode: 'fixed',
  currency: '',
  factor: '1',
  decimalSeparator: '',
  minRefreshMinutes: 60,
  assetTypes: [],
  tickerMap: [],
};

export const SHEET_SOURCE_DEFAULTS: Readonly<PriceSourceForm> = {
  ...PRICE_SOURCE_FORM_DEFAULTS,
  name: 'Arkusz Vexilora',
  assetTypes: ['ETF'],
};

/** The sheet part of the form: the published link and the column names of the two tabs. */
export interface SheetFormPart {
  link: string;
  prices: Record<string, string>;
  catalog: Record<string, string>;
}

export const sheetFormDefaults = (): SheetFormPart => ({
  link: '',
  prices: { ...PRICES_TAB_HEADERS },
  catalog: { ...CATALOG_TAB_HEADERS },
});

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const blankless = (entries: [string, string][]): Record<string, string> =>
  Object.fromEntries(entries.filter(([, value]) => value.trim() !== ''));

/** The payload of a custom (JSON or CSV) source from the form; the stored headers stay as they were. */
export function formToSource(form: PriceSourceForm, storedHeaders: Record<string, string> | null): PriceSourcePayload {
  const fixed = form.currencyMode === 'fixed';
  const mapping: Record<string, unknown> =
    form.kind === 'json'
      ? {
          rowsPath: form.rowsPath,
          datePath: form.datePath,
          pricePath: form.pricePath,
          ...blankless([
            ['tickerPath', form.tickerPath],
            ['currencyPath', fixed ? '' : form.currencyPath],
          ]),
        }
      : {
          priceColumn: form.priceColumn,
          ...blankless([
            ['dateColumn', form.dateColumn],
            ['tickerColumn', form.tickerColumn],
            ['currencyColumn', fixed ? '' : form.currencyColumn],
          ]),
          delimiter: form.delimiter,
          hasHeader: true,
        };
  const tickerMap = Object.fromEntries(
    form.tickerMap.filter((row) => row.ticker !== '').map((row) => [row.ticker, row.sourceTicker]),
  );
  return {
    name: form.name,
    kind: form.kind,
    urlTemplate: form.urlTemplate,
    apiKey: form.apiKey,
    headers: storedHeaders,
    mapping,
    ...(fixed && form.currency.trim() !== '' ? { currency: form.currency } : {}),
    factor: fixed ? plainTypedNumber(form.factor, FACTOR_RULES) : '1',
    ...(form.decimalSeparator ? { decimalSeparator: form.decimalSeparator } : {}),
    assetTypes: [...form.assetTypes],
    tickerMap,
    minRefreshMinutes: form.minRefreshMinutes,
  };
}

/** The form of a stored source. */
export function sourceToForm(source: PriceSourceRecord): PriceSourceForm {
  const m = source.mapping;
  const separator = text(m.decimalSeparator);
  const field = text(m.currencyPath) !== '' || text(m.currencyColumn) !== '';
  return {
    ...PRICE_SOURCE_FORM_DEFAULTS,
    name: source.name,
    kind: source.kind,
    urlTemplate: source.urlTemplate,
    apiKey: source.apiKey ?? '',
    rowsPath: text(m.rowsPath),
    datePath: text(m.datePath),
    pricePath: text(m.pricePath),
    currencyPath: text(m.currencyPath),
    tickerPath: text(m.tickerPath),
    tickerColumn: text(m.tickerColumn),
    priceColumn: text(m.priceColumn),
    dateColumn: text(m.dateColumn),
    currencyColumn: text(m.currencyColumn),
    delimiter: text(m.delimiter) || 'auto',
    currencyMode: field ? 'field' : 'fixed',
    currency: text(m.currency),
    factor: text(m.factor) || (typeof m.factor === 'number' ? String(m.factor) : '1'),
    decimalSeparator: separator === ',' || separator === '.' ? separator : '',
    minRefreshMinutes: source.minRefreshMinutes,
    assetTypes: source.assetTypes.filter((t) => (PRICEABLE_ASSET_TYPES as readonly string[]).includes(t)),
    tickerMap: Object.entries(source.tickerMap ?? {}).map(([ticker, sourceTicker]) => ({ ticker, sourceTicker })),
  };
}

/** The sheet part of the form for a stored sheet source: its columns over the template's. */
export function sheetPartOf(source: PriceSourceRecord, link: string): SheetFormPart {
  const m = source.mapping;
  const sheet = (m.sheet ?? {}) as { catalogColumns?: Record<string, string> };
  const defaults = sheetFormDefaults();
  return {
    link,
    prices: {
      ticker: text(m.tickerColumn) || defaults.prices.ticker!,
      price: text(m.priceColumn) || defaults.prices.price!,
      currency: text(m.currencyColumn) || defaults.prices.currency!,
      date: text(m.dateColumn) || defaults.prices.date!,
    },
    catalog: { ...defaults.catalog, ...(sheet.catalogColumns ?? {}) },
  };
}
