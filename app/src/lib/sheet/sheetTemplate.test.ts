import { beforeEach, describe, expect, it } from 'vitest';
import { catalogTab, GIDS, KEY, tab, type FakeSheets } from '../../../tests/fakes/sheets-server.mjs';
import { openPricesPage, SHEET_SOURCE, withFakeSheets } from '../../../tests/priceSources';

const fake = withFakeSheets();
let sheets: FakeSheets;
beforeEach(() => {
  sheets = fake.sheets;
});

const NOW = '2026-12-11T12:00:00Z';

describe('the published template', () => {
  it('reads the index of a pasted link through the service’s redirect', async () => {
    const { sheet } = await openPricesPage(sheets, NOW);
    const key = sheet.parsePublishedSheetLink(`  https://${sheets.documentHost}/spreadsheets/d/e/${KEY}/pubhtml?widget=true `);
    expect(key).toBe(KEY);
    const text = await sheet.fetchSheetTab(sheet.publishedSheetCsvUrl(key), 'own-source-catalog');
    expect(sheet.parseIndexTab(text)).toEqual(GIDS);
    expect(sheets.requests.map((r) => r.path)).toEqual([
      `/spreadsheets/d/e/${KEY}/pub?output=csv`,
      `/pub/${KEY}/csv?gid=`,
    ]);
  });

  it.each([
    [`https://${'sheets.fake.test'}/spreadsheets/d/1AbC_editorId/edit#gid=0`, 'To link do edycji arkusza, nie opublikowany'],
    ['https://example.invalid/spreadsheets/d/e/KEY/pub', 'To nie jest link do opublikowanego arkusza Google'],
  ])('refuses %s as not published', async (link, message) => {
    const { sheet } = await openPricesPage(sheets, NOW);
    expect(() => sheet.parsePublishedSheetLink(link)).toThrow(expect.objectContaining({ name: 'SheetTemplateError', kind: 'NotPublishedLink', message: expect.stringContaining(message) }));
  });

  it('raises the typed template error of a wrong marker and an HTTP error of a missing tab', async () => {
    const { sheet } = await openPricesPage(sheets, NOW);
    expect(() => sheet.sheetTabBody(tab('katalog', ['Ticker'], []), 'ceny', GIDS.ceny)).toThrow(
      expect.objectContaining({ kind: 'WrongMarker', message: 'zakładka 101 nie jest ceny (znacznik „#vexilor:katalog:v1”)' }),
    );
    await expect(sheet.fetchSheetTab(sheet.publishedSheetCsvUrl(KEY, '999'), 'own-source-catalog')).rejects.toMatchObject({
      name: 'HttpStatusError',
      status: 400,
    });
  });
});

describe('the instrument catalogue', () => {
  it('imports the catalogue tab, finds it in the search and saves a hit as an asset once', async () => {
    const page = await openPricesPage(sheets, NOW);
    const source = await page.addSource(SHEET_SOURCE);
    expect(await page.sheet.importCatalogTab(source)).toEqual({
      count: 1,
      warnings: expect.arrayContaining(['Brak kolumny „Temat” — pole pozostanie puste']),
    });
    const service = new page.market.MarketDataService({ ownSource: page.client, now: () => page.clock.now });
    const [hit] = service.search('projekt');
    expect(hit).toEqual({
      ticker: 'CDR',
      name: 'CD Projekt',
      type: 'STOCK',
      currency: 'PLN',
      exchange: '',
      source: 'catalog',
      dimensions: expect.objectContaining({ region: expect.any(String) }),
    });
    const asset = await service.saveExternalAsset(hit!);
    expect(asset).toMatchObject({ ticker: 'CDR', type: 'STOCK', metadata: expect.objectContaining({ seed_source: 'external_discovery' }) });
    await expect(service.saveExternalAsset(hit!)).rejects.toThrow('Asset CDR already exists in database');
    expect(service.search('projekt')[0]).toMatchObject({ ticker: 'CDR', source: 'local' });
    expect(page.log.listNetworkLogs().map((row) => row.purpose)).toEqual(['own-source-catalog']);
  });

  it('writes no catalogue for a source deleted while its tab was being fetched', async () => {
    const page = await openPricesPage(sheets, NOW);
    const source = await page.addSource(SHEET_SOURCE);
    sheets.delayMs = 200;
    const importing = page.sheet.importCatalogTab(source);
    await page.db.relataMutate((db) => db.call('ownSource.delete', { id: source.id }));
    await expect(importing).rejects.toThrow('Nie znaleziono źródła');
    expect(page.sheet.searchInstrumentCatalog('cdr')).toEqual([]);
  });

  // The user may edit the source (another tab, other column names) while a refresh of its catalogue is
  // on its way: what the source reads now is what its catalogue holds, never the tab it no longer reads.
  it.each([
    ['pointed at another catalogue tab', { roles: { ...GIDS, katalog: '505' } }, ['NOWA']],
    ['given another name for the ticker column', { catalogColumns: { ticker: 'Symbol' } }, ['STARA2']],
  ])('stores the catalogue the source reads now when it was %s meanwhile', async (_, sheetChange, tickers) => {
    const page = await openPricesPage(sheets, NOW);
    const source = await page.addSource(SHEET_SOURCE);
    const header = ['Ticker', 'Symbol', 'Nazwa', 'ISIN', 'Typ', 'Waluta notowania', 'Klasa aktywów', 'Region'];
    sheets.tabs.set(GIDS.katalog, tab('katalog', header, [['STARA', 'STARA2', 'Stara spółka', '', 'akcje', 'pln', 'akcje', 'Polska']]));
    sheets.tabs.set('505', catalogTab([['NOWA', 'Nowa spółka', '', 'akcje', 'pln', 'akcje', 'Polska']]));
    sheets.delayMs = 200;
    const importing = page.sheet.importCatalogTab(source);
    const edited = { ...source.mapping, sheet: { ...(source.mapping.sheet as object), ...sheetChange } };
    await page.db.relataMutate((w) => w.update(page.db.priceSources, { id: source.id }, { mapping: edited }));
    await importing;
    const stored = page.db.getRelataDb().call('sheet.searchCatalog', { text: 'spółka' }) as { ticker: string }[];
    expect(stored.map((hit) => hit.ticker)).toEqual(tickers);
  });

  it('keeps the previous catalogue when the new tab is refused', async () => {
    const page = await openPricesPage(sheets, NOW);
    const source = await page.addSource(SHEET_SOURCE);
    await page.sheet.importCatalogTab(source);
    sheets.tabs.set(GIDS.katalog, tab('katalog', ['Nazwa'], [['Bez tickera']]));
    await expect(page.sheet.importCatalogTab(source)).rejects.toMatchObject({ kind: 'MissingColumn' });
    expect(page.sheet.searchInstrumentCatalog('cdr').map((hit) => hit.ticker)).toEqual(['CDR']);
  });
});
