import { getLoadedCore } from '../../core/client';
import { SHEETS_HOST } from '../../config';
import { todayLocal } from '../db';
import { errorMessage, HttpStatusError, OwnSourceError, SheetTemplateError, withTypedErrors } from '../market/sourceErrors';
import { fetchSheetTab, parseCatalogTab, parseIndexTab, parsePublishedSheetLink, publishedSheetCsvUrl } from '../sheet/sheetTemplate';
import type { SheetRole } from '../sheet/sheetTemplate';
import type { DroppedRow } from './ownSource';

/*
 * The inspection of a published sheet link before a sheet source is saved: the index tab, then the
 * prices and catalogue tabs it names, each read once with the purpose `own-source-test`.
 */

export interface PricesTabInspection {
  rows: number;
  tickers: number;
  dropped: DroppedRow[];
  decimalSeparator: ',' | '.' | null;
  active: number;
  inactiveHeld: string[];
}

export type InspectedRole = Exclude<SheetRole, 'spis'>;
export const INSPECTED_ROLES: readonly InspectedRole[] = ['ceny', 'katalog', 'historia_mies', 'historia_rok'];

export interface RoleStatus {
  state: 'found' | 'recognized' | 'missing' | 'error';
  gid?: string;
  message?: string;
}

export interface SheetInspection {
  key: string;
  roles: Partial<Record<SheetRole, string>>;
  version: 1;
  status: Record<InspectedRole, RoleStatus>;
  prices?: PricesTabInspection;
  catalog?: { count: number; warnings: string[] };
}

export interface SheetInspectionFailure {
  kind: 'link' | 'unpublished' | 'index' | 'network';
  message: string;
}

export interface SheetColumnNames {
  prices: Readonly<Record<string, string>>;
  catalog: Readonly<Record<string, string>>;
}

export const UNPUBLISHED_MESSAGE =
  'Dokument nie jest opublikowany albo link jest nieaktualny — Plik → Udostępnij → Opublikuj w internecie → Cały dokument';

/** The text of a failed tab read. */
export function sheetErrorText(error: unknown): string {
  if (error instanceof SheetTemplateError || error instanceof OwnSourceError) return error.message;
  if (error instanceof HttpStatusError) return `Zakładka odpowiedziała błędem HTTP ${error.status}`;
  return errorMessage(error);
}

/** What the prices tab of the published document holds, with the held tickers switched off in it. */
export async function testSheetPricesTab(
  key: string,
  gid: string,
  columns: Readonly<Record<string, string>>,
  heldTickers: readonly string[],
): Promise<PricesTabInspection> {
  const text = await fetchSheetTab(publishedSheetCsvUrl(key, gid), 'own-source-test');
  return withTypedErrors(() =>
    getLoadedCore().call('ownSource.inspectPricesTab', { text, gid, columns, heldTickers, today: todayLocal() }),
  );
}

const looksLikeWebPage = (text: string): boolean => /^\s*</.test(text);

/** Reads the link's index, prices and catalogue tabs; a failure is answered, never raised. */
export async function inspectPublishedSheet(
  link: string,
  columns: SheetColumnNames,
  heldTickers: readonly string[],
): Promise<SheetInspection | SheetInspectionFailure> {
  let key: string;
  try {
    key = parsePublishedSheetLink(link, SHEETS_HOST);
  } catch (error) {
    return { kind: 'link', message: sheetErrorText(error) };
  }

  let roles: Partial<Record<SheetRole, string>>;
  try {
    const index = await fetchSheetTab(publishedSheetCsvUrl(key), 'own-source-test');
    const marked = /^\s*"?#vexilor:/i.test(index);
    if (!marked && looksLikeWebPage(index)) return { kind: 'unpublished', message: UNPUBLISHED_MESSAGE };
    roles = parseIndexTab(index);
  } catch (error) {
    if (error instanceof HttpStatusError && (error.status === 400 || error.status === 404))
      return { kind: 'unpublished', message: UNPUBLISHED_MESSAGE };
    const kind =
      error instanceof HttpStatusError || error instanceof SheetTemplateError
        ? 'index'
        : error instanceof OwnSourceError
          ? 'index'
          : 'network';
    return { kind, message: sheetErrorText(error) };
  }

  const status = Object.fromEntries(INSPECTED_ROLES.map((role) => [role, { state: 'missing' }])) as Record<
    InspectedRole,
    RoleStatus
  >;
  for (const role of ['historia_mies', 'historia_rok'] as const) {
    const gid = roles[role];
    if (gid !== undefined) status[role] = { state: 'recognized', gid };
  }
  const inspection: SheetInspection = { key, roles, version: 1, status };

  const pricesGid = roles.ceny;
  const catalogGid = roles.katalog;
  await Promise.all([
    pricesGid === undefined
      ? null
      : testSheetPricesTab(key, pricesGid, columns.prices, heldTickers).then(
          (prices) => {
            inspection.prices = prices;
            status.ceny = { state: 'found', gid: pricesGid };
          },
          (error: unknown) => {
            status.ceny = { state: 'error', gid: pricesGid, message: sheetErrorText(error) };
          },
        ),
    catalogGid === undefined
      ? null
      : fetchSheetTab(publishedSheetCsvUrl(key, catalogGid), 'own-source-test')
          .then((text) => parseCatalogTab(text, columns.catalog, catalogGid))
          .then(
            (parsed) => {
              inspection.catalog = { count: parsed.entries.length, warnings: parsed.warnings };
              status.katalog = { state: 'found', gid: catalogGid };
            },
            (error: unknown) => {
              status.katalog = { state: 'error', gid: catalogGid, message: sheetErrorText(error) };
            },
          ),
  ]);
  return inspection;
}

export const isInspectionFailure = (
  result: SheetInspection | SheetInspectionFailure,
): result is SheetInspectionFailure => 'kind' in result;
