import { afterEach, beforeEach, vi } from 'vitest';
import type { PriceSourceRecord } from '../src/lib/db/schema';
import { freshModules, MemoryStorage } from './helpers';
import { DOCUMENT_HOST, GIDS, KEY, startFakeSheets, type FakeSheets } from './fakes/sheets-server.mjs';

/** A `sheet` source reading the fake's published prices tab; it prices stocks. */
export const SHEET_SOURCE = {
  id: 'src-sheet',
  name: 'Mój arkusz',
  kind: 'sheet',
  urlTemplate: `https://${DOCUMENT_HOST}/spreadsheets/d/e/${KEY}/pub?gid=${GIDS.ceny}&single=true&output=csv`,
  apiKey: null,
  headers: null,
  mapping: {
    tickerColumn: 'Ticker',
    priceColumn: 'Cena',
    dateColumn: 'Data',
    currencyColumn: 'Waluta',
    delimiter: ',',
    decimalSeparator: ',',
    factor: '1',
    sheet: { key: KEY, roles: GIDS, version: 1 },
  },
  assetTypes: ['STOCK'],
  tickerMap: {},
  minRefreshMinutes: 60,
  position: 1,
} satisfies Partial<PriceSourceRecord>;

/** A per-ticker, ranged JSON source with an API key in its address; it prices ETFs. */
export const JSON_SOURCE = {
  ...SHEET_SOURCE,
  id: 'src-json',
  name: 'Notowania',
  kind: 'json',
  urlTemplate: `https://${DOCUMENT_HOST}/api/json/{TICKER}?from={FROM}&to={TO}&key={KEY}`,
  apiKey: 's3cr/t+key',
  mapping: {
    rowsPath: '$.data',
    datePath: '$.date',
    pricePath: '$.close',
    currencyPath: '$.currency',
    decimalSeparator: '.',
    factor: '1',
  },
  assetTypes: ['ETF'],
  position: 2,
} satisfies Partial<PriceSourceRecord>;

/**
 * A fresh page configured for the fake spreadsheet service (its document host as the build's
 * sheets host), with the fake standing in for the platform's fetch, and the clock at `now`.
 */
export async function openPricesPage(sheets: FakeSheets, now: string, { demo = false, timeoutMs = 3000 } = {}) {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.stubEnv('VITE_SHEETS_HOST', sheets.documentHost);
  vi.stubGlobal('fetch', sheets.fetch);
  const modules = await freshModules(new MemoryStorage());
  if (demo) modules.environment.enterDemoMode();
  await modules.db.initializeDatabase();
  const [own, market, routing, sheet, quotes, log] = await Promise.all([
    import('../src/lib/ownSource/ownSource'),
    import('../src/lib/market/marketData'),
    import('../src/lib/prices/priceRouting'),
    import('../src/lib/sheet/sheetTemplate'),
    import('../src/lib/prices/quotes'),
    import('../src/lib/network/networkLog'),
  ]);
  const clock = { now: Date.parse(now) };
  const client = new own.OwnSourceClient({ timeoutMs, now: () => clock.now });
  const { db } = modules;
  const addSource = async (record: Partial<PriceSourceRecord>) => {
    await db.relataMutate((r) => r.insert(db.priceSources, record));
    return db.getRelataDb().first(db.priceSources, { id: record.id! })!;
  };
  const addAsset = (ticker: string, type: string, metadata: Record<string, unknown> | null = null) =>
    db.relataMutate((r) => r.insert(db.assets, { ticker, name: ticker, type, metadata } as never));
  const source = (id: string) => db.getRelataDb().first(db.priceSources, { id })!;
  /** The stored statuses of a source (of the named tickers only, when named), detail after the status. */
  const statuses = (sourceId: string, tickers?: string[]) =>
    Object.fromEntries(
      db
        .getRelataDb()
        .select(db.priceStatus, { where: { sourceId } })
        .filter((row) => !tickers || tickers.includes(row.ticker))
        .map((row) => [row.ticker, row.detail === null ? row.status : `${row.status} ${row.detail}`]),
    );
  return { ...modules, own, market, routing, sheet, quotes, log, clock, client, addSource, addAsset, source, statuses };
}

/** A fresh fake spreadsheet host for each test of the file; stubs and spies are undone after each. */
export function withFakeSheets(): { readonly sheets: FakeSheets } {
  const holder = {} as { sheets: FakeSheets };
  beforeEach(async () => {
    holder.sheets = await startFakeSheets();
  });
  afterEach(async () => {
    vi.unstubAllGlobals();
    vi.unstubAllEnvs();
    vi.restoreAllMocks();
    await holder.sheets.close();
  });
  return holder;
}
