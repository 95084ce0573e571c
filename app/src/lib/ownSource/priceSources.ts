import { getLoadedCore } from '../../core/client';
import { SHEETS_HOST } from '../../config';
import type { PriceSourceRecord } from '../db/schema';
import { getRelataDb, relataMutate } from '../db';
import { errorMessage, withTypedErrors } from '../market/sourceErrors';
import { importCatalogTab, SOURCE_GONE } from '../sheet/sheetTemplate';
import { UI_TEXTS } from '../../ui/texts';
import type { MovedType, PriceSourcesSnapshot } from './ops';
import { getOwnSourceClient, type SourceTestResult } from './ownSource';
import { validatePriceSource, type PriceSourcePayload, type SourceTestFailure } from './sourceRules';

/*
 * The changes of price sources that the user starts, and the read behind the price-source screens.
 * Each answers a tagged record with a Polish message instead of raising.
 */

export { SOURCE_GONE };

const ERRORS = UI_TEXTS.PL.ERRORS;
export const CATALOG_FAILED = 'Nie udało się pobrać katalogu';
export const HISTORY_FAILED = 'Nie udało się pobrać historii';

export type Failure = { success: false; error: string };

export type SaveSourceResult =
  | { success: true; id: string; moved: MovedType[]; catalog?: { count: number; warnings: string[] }; catalogError?: string }
  | (Failure & { field?: string });

export const messageOr = (error: unknown, fallback: string): string => {
  const message = error instanceof Error ? error.message : '';
  return message || fallback;
};

/** Sources, priced assets, catalogue counts and held instruments without a source, in one read. */
export const readPriceSourcesSnapshot = (): PriceSourcesSnapshot => getRelataDb().call('ownSource.snapshot');

export const findPriceSource = (id: string): PriceSourceRecord | undefined =>
  readPriceSourcesSnapshot().sources.find((source) => source.id === id);

/** Validates and stores a source in one write; a sheet source's catalogue is imported after it. */
export async function saveSourceRecord(
  payload: PriceSourcePayload,
  id: string | undefined,
  afterWrite: () => Promise<void>,
): Promise<SaveSourceResult> {
  const checked = validatePriceSource(payload);
  // The refused field goes with the message, so the editor can mark it and take the user to it.
  if (!checked.success) return { success: false, error: checked.problem.message, field: checked.problem.field };
  let saved: { id: string; moved: MovedType[] };
  try {
    const args = { payload: checked.data, ...(id === undefined ? {} : { id }), now: Date.now(), sheetsHost: SHEETS_HOST };
    saved = await relataMutate((db) => db.call('ownSource.save', args));
    await afterWrite();
  } catch (error) {
    return { success: false, error: messageOr(error, ERRORS.SAVE_PRICE_SOURCE) };
  }
  if (checked.data.kind !== 'sheet') return { success: true, ...saved };
  try {
    const source = findPriceSource(saved.id);
    if (!source) throw new Error(SOURCE_GONE);
    const catalog = await importCatalogTab(source);
    await afterWrite();
    return { success: true, ...saved, catalog };
  } catch (error) {
    return { success: true, ...saved, catalogError: messageOr(error, CATALOG_FAILED) };
  }
}

export async function deleteSourceRecord(id: string): Promise<{ success: true } | Failure> {
  try {
    await relataMutate((db) => db.call('ownSource.delete', { id }));
    return { success: true };
  } catch (error) {
    return { success: false, error: messageOr(error, ERRORS.DELETE_PRICE_SOURCE) };
  }
}

export async function setSourceTypesRecord(
  id: string,
  types: readonly string[],
): Promise<{ success: true; moved: MovedType[] } | Failure> {
  try {
    const args = { id, types: types as PriceSourceRecord['assetTypes'], now: Date.now() };
    const { moved } = await relataMutate((db) => db.call('ownSource.setTypes', args));
    return { success: true, moved };
  } catch (error) {
    return { success: false, error: messageOr(error, ERRORS.SAVE_SOURCE_TYPES) };
  }
}

/**
 * Tests a payload against its source without storing anything. A missing decimal separator alone
 * never blocks a test: the client then detects it.
 */
export async function testSourcePayload(
  payload: PriceSourcePayload,
  sourceTicker: string,
): Promise<SourceTestResult | SourceTestFailure> {
  const { decimalSeparator, ...rest } = payload;
  const hasSeparator = decimalSeparator === ',' || decimalSeparator === '.';
  const given = hasSeparator ? { ...rest, decimalSeparator } : rest;
  let checked = validatePriceSource(given);
  // Without a separator the payload is checked again with ",", and that check's problem is the one told.
  if (!checked.success && !hasSeparator) checked = validatePriceSource({ ...rest, decimalSeparator: ',' });
  if (!checked.success)
    return { kind: 'invalid', message: checked.problem.message || 'Nieprawidłowe dane', field: checked.problem.field };
  const data = checked.data;
  const mapping = withTypedErrors(() => getLoadedCore().call('ownSource.storedMapping', { payload: data }));
  if (!hasSeparator) delete mapping.decimalSeparator;
  const source: PriceSourceRecord = {
    id: 'test',
    position: 1,
    name: data.name,
    kind: data.kind,
    urlTemplate: data.urlTemplate,
    apiKey: data.apiKey,
    headers: data.headers,
    mapping,
    assetTypes: data.assetTypes,
    tickerMap: data.tickerMap,
    minRefreshMinutes: data.minRefreshMinutes,
    lastAttemptAt: null,
    lastError: null,
    lastSuccessAt: null,
    activeRows: null,
    historyReadAt: null,
    createdAt: 0,
    updatedAt: 0,
  };
  try {
    return await getOwnSourceClient().testSource(source, sourceTicker);
  } catch (error) {
    return { kind: 'network', message: errorMessage(error) };
  }
}

export async function refreshSourceCatalog(
  id: string,
  afterWrite: () => Promise<void>,
): Promise<{ success: true; count: number; warnings: string[] } | Failure> {
  try {
    const source = findPriceSource(id);
    if (!source) return { success: false, error: SOURCE_GONE };
    const { count, warnings } = await importCatalogTab(source);
    await afterWrite();
    return { success: true, count, warnings };
  } catch (error) {
    return { success: false, error: messageOr(error, CATALOG_FAILED) };
  }
}
