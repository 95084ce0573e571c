import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { indexTab, type FakeSheets } from '../../../tests/fakes/sheets-server.mjs';
import { openPricesPage, withFakeSheets } from '../../../tests/priceSources';

const fake = withFakeSheets();
let sheets: FakeSheets;
beforeEach(() => {
  sheets = fake.sheets;
});
afterEach(() => {
  vi.useRealTimers();
});

const NOW = '2026-12-11T12:00:00Z';

async function openStore() {
  const page = await openPricesPage(sheets, NOW);
  const [store, inspection, rules] = await Promise.all([
    import('./priceSources'),
    import('./sheetInspection'),
    import('./sourceRules'),
  ]);
  const columns = { prices: page.sheet.PRICES_TAB_HEADERS, catalog: page.sheet.CATALOG_TAB_HEADERS };
  const link = (key = sheets.key) => `https://${sheets.documentHost}/spreadsheets/d/e/${key}/pubhtml`;
  return { page, store, inspection, rules, columns, link };
}

describe('inspecting a published sheet link', () => {
  it('reads the index, the prices and the catalogue tab and names held rows switched off', async () => {
    const { inspection, columns, link, page } = await openStore();
    const result = await inspection.inspectPublishedSheet(link(), columns, ['ACME', 'idle']);
    expect(result).toMatchObject({
      key: sheets.key,
      status: {
        ceny: { state: 'found', gid: '101' },
        katalog: { state: 'found', gid: '202' },
        historia_mies: { state: 'recognized', gid: '303' },
        historia_rok: { state: 'recognized', gid: '404' },
      },
      prices: { rows: 3, tickers: 3, active: 3, decimalSeparator: ',', inactiveHeld: ['idle'] },
      catalog: { count: 1 },
    });
    expect(new Set(page.log.listNetworkLogs().map((row) => row.purpose))).toEqual(new Set(['own-source-test']));
  });

  it('answers why a link cannot be used', async () => {
    const { inspection, columns, link } = await openStore();
    expect(await inspection.inspectPublishedSheet(link('2PACX-unknown'), columns, [])).toEqual({
      kind: 'unpublished',
      message: inspection.UNPUBLISHED_MESSAGE,
    });
    const editor = await inspection.inspectPublishedSheet(`https://${sheets.documentHost}/spreadsheets/d/abc/edit`, columns, []);
    expect(editor).toMatchObject({ kind: 'link' });
    sheets.tabs.set('', indexTab({ katalog: '202' }));
    const noPrices = await inspection.inspectPublishedSheet(link(), columns, []);
    expect(noPrices).toMatchObject({ status: { ceny: { state: 'missing' }, katalog: { state: 'found' } } });
    sheets.mode = 'error';
    expect(await inspection.inspectPublishedSheet(link(), columns, [])).toMatchObject({ kind: 'index' });
  });
});

describe('saving sources', () => {
  const sheetPayload = () => ({
    name: 'Arkusz',
    kind: 'sheet' as const,
    urlTemplate: `https://${sheets.documentHost}/spreadsheets/d/e/${sheets.key}/pub?gid=101&single=true&output=csv`,
    apiKey: '',
    headers: null,
    mapping: {
      tickerColumn: 'Ticker',
      priceColumn: 'Cena',
      currencyColumn: 'Waluta',
      dateColumn: 'Data',
      delimiter: ',',
      sheet: { key: sheets.key, roles: { ceny: '101', katalog: '202' }, version: 1 },
    },
    factor: '1',
    decimalSeparator: ',',
    assetTypes: ['STOCK' as const],
    tickerMap: {},
    minRefreshMinutes: 60,
  });

  it('imports a sheet source’s catalogue right away and keeps the source when the import fails', async () => {
    const { store, page } = await openStore();
    const saved = await store.saveSourceRecord(sheetPayload(), undefined, async () => {});
    expect(saved).toMatchObject({ success: true, moved: [], catalog: { count: 1 } });
    const { db } = page;
    expect(db.getRelataDb().select(db.instrumentCatalog).map((row) => row.ticker)).toEqual(['CDR']);

    sheets.mode = 'error';
    const second = await store.saveSourceRecord({ ...sheetPayload(), name: 'Drugi', assetTypes: ['ETF'] }, undefined, async () => {});
    expect(second).toMatchObject({ success: true, catalogError: 'HTTP 500' });
    expect(store.readPriceSourcesSnapshot().sources.map((s) => [s.name, s.position])).toEqual([
      ['Arkusz', 1],
      ['Drugi', 2],
    ]);
    const third = await store.saveSourceRecord({ ...sheetPayload(), name: 'Trzeci' }, undefined, async () => {});
    expect(third).toEqual({ success: false, error: 'Najwyżej 2 własne źródła' });
  });

  it('tests a custom source without a separator, detects it and masks the key in the log', async () => {
    // The test asks for the days of a window that ends today: today is fixed, not the machine's.
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-12-14T12:00:00Z') });
    const { store, page } = await openStore();
    sheets.apiKey = 's3cr/t+key';
    const result = await store.testSourcePayload(
      {
        name: 'Notowania',
        kind: 'csv',
        urlTemplate: `https://${sheets.documentHost}/api/csv/{TICKER}?from={FROM}&to={TO}&key={KEY}`,
        apiKey: 's3cr/t+key',
        headers: null,
        mapping: { priceColumn: 'close', dateColumn: 'date', currencyColumn: 'currency', delimiter: 'auto' },
        factor: '1',
        decimalSeparator: '',
        assetTypes: ['ETF'],
        tickerMap: {},
        minRefreshMinutes: 60,
      },
      'AAPL',
    );
    expect(result).toMatchObject({ rows: 6, first: '2026-12-04', newest: '2026-12-11', detectedSeparator: '.' });
    const [row] = page.log.listNetworkLogs();
    expect(row).toMatchObject({ purpose: 'own-source-test', hasSecret: 1, statusCode: 200 });
    expect(row!.url).toContain('key=***');
    expect(row!.url).not.toContain('s3cr');
    expect(store.readPriceSourcesSnapshot().sources).toEqual([]);
  });

  it('refuses an invalid test payload with the validation message', async () => {
    const { store, rules } = await openStore();
    const result = await store.testSourcePayload(
      {
        name: 'X',
        kind: 'csv',
        urlTemplate: 'http://evil.example/q?s={TICKER}',
        apiKey: null,
        headers: null,
        mapping: { priceColumn: 'Cena' },
        factor: '1',
        currency: 'PLN',
        assetTypes: [],
        tickerMap: {},
        minRefreshMinutes: 60,
      },
      'AAPL',
    );
    expect(result).toEqual({ kind: 'invalid', message: 'Adres musi zaczynać się od https://', field: 'urlTemplate' });
    expect(rules.ownSourceErrorText(result as never)).toBe('Adres musi zaczynać się od https://');
    expect(rules.ownSourceErrorText({ kind: 'http', status: 404 })).toBe('Źródło odpowiedziało błędem HTTP 404');
    expect(rules.ownSourceErrorText({ kind: 'network' })).toBe(rules.OWN_SOURCE_NETWORK_HINT);
  });
});
