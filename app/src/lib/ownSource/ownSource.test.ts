import { beforeEach, describe, expect, it } from 'vitest';
import { pricesTab, type FakeSheets } from '../../../tests/fakes/sheets-server.mjs';
import { JSON_SOURCE, openPricesPage, SHEET_SOURCE, withFakeSheets } from '../../../tests/priceSources';

const fake = withFakeSheets();
let sheets: FakeSheets;
beforeEach(() => {
  sheets = fake.sheets;
});

const FRIDAY_NOON = '2026-12-11T12:00:00Z';
const sheetDownloads = () => sheets.requests.filter((r) => r.path.startsWith('/spreadsheets/')).length;

describe('a whole-sheet source', () => {
  it('serves two concurrent callers from one download and stores prices, history and statuses', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    const { client, db } = page;
    for (const ticker of ['ACME', 'BETA', 'LSE1', 'IDLE', 'GONE']) await page.addAsset(ticker, 'STOCK');
    const source = await page.addSource(SHEET_SOURCE);
    sheets.delayMs = 50;

    const [first, second] = await Promise.all([
      client.fetchCurrent(source, [{ ticker: 'ACME', sourceTicker: 'ACME' }]),
      client.fetchCurrent(source, [{ ticker: 'BETA', sourceTicker: 'BETA' }]),
    ]);
    expect(sheetDownloads()).toBe(1);
    expect(second).toBe(first); // the claimed tickers were in the running fetch
    expect(first).toEqual({
      ACME: { price: { amount: '12.5', currency: 'PLN' }, currency: 'PLN', asOfDate: '2026-12-11' },
      BETA: { price: { amount: '101.25', currency: 'USD' }, currency: 'USD', asOfDate: '2026-12-11' },
      LSE1: { price: { amount: '12.345', currency: 'GBP' }, currency: 'GBP', asOfDate: '2026-12-11' },
    });
    expect(db.getRelataDb().first(db.marketCache, { ticker: 'LSE1' })).toMatchObject({
      price: 12.345,
      currency: 'GBP',
      asOfDate: '2026-12-11',
      source: 'own:src-sheet',
      timestamp: Date.parse(FRIDAY_NOON),
    });
    expect(db.getRelataDb().first(db.priceHistory, { ticker: 'ACME' })).toMatchObject({ close: 12.5, source: 'forward' });
    // The seeded stocks the sheet claims are checked too.
    expect(page.statuses('src-sheet', ['ACME', 'BETA', 'LSE1', 'IDLE', 'GONE'])).toEqual({
      ACME: 'ok',
      BETA: 'ok',
      LSE1: 'ok',
      IDLE: 'inactive-row',
      GONE: 'not-in-sheet',
    });
    expect(page.source('src-sheet')).toMatchObject({ lastError: null, lastSuccessAt: Date.parse(FRIDAY_NOON), activeRows: 3 });
    // The caller's record carries the same bookkeeping.
    expect(source.lastSuccessAt).toBe(Date.parse(FRIDAY_NOON));
    expect(page.log.listNetworkLogs().map((row) => [row.purpose, row.statusCode])).toEqual([['own-source-price', 200]]);
  });

  it.each([
    ['loading', 'sheet-loading wiersz 3: Ładuję...'],
    ['error', 'unreadable wiersz 3: #N/A'],
  ] as const)('marks a %s row and leaves the ticker without a price', async (variant, status) => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    await page.addAsset('ACME', 'STOCK');
    const source = await page.addSource(SHEET_SOURCE);
    sheets.prices = variant;
    expect(await page.client.fetchCurrent(source, [{ ticker: 'ACME', sourceTicker: 'ACME' }])).toEqual({});
    expect(page.statuses('src-sheet', ['ACME'])).toEqual({ ACME: status });
  });

  it('refuses a sheet of 501 priced rows and records the count and the failure', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    const source = await page.addSource(SHEET_SOURCE);
    sheets.prices = 'rows501';
    const failure = page.client.fetchCurrent(source, [{ ticker: 'T000', sourceTicker: 'T000' }]);
    await expect(failure).rejects.toMatchObject({ name: 'OwnSourceError', kind: 'TooManyActiveRows' });
    const { lastError, activeRows } = page.source('src-sheet');
    expect(activeRows).toBe(501);
    expect(lastError).toMatch(/^Arkusz ma 501 aktywnych wierszy cen \(limit 500\)/);
    expect(page.statuses('src-sheet', ['T000'])).toEqual({ T000: `source-error ${lastError}` });
    expect(page.db.getRelataDb().first(page.db.marketCache, { ticker: 'T000' })).toBeUndefined();
  });
});

describe('a per-ticker source', () => {
  it('asks at most 20 tickers per call, one download at a time, calls in order', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    const source = await page.addSource(JSON_SOURCE);
    sheets.apiKey = JSON_SOURCE.apiKey;
    sheets.delayMs = 5;
    const unknown = Array.from({ length: 23 }, (_, i) => `X${i}`);
    const call = (first: string) =>
      page.client.fetchCurrent(source, [first, ...unknown].map((ticker) => ({ ticker, sourceTicker: ticker })));

    const [aapl, msft] = await Promise.all([call('AAPL'), call('MSFT')]);
    expect(sheets.requests.length).toBe(40);
    expect(sheets.maxInFlight).toBe(1);
    // The second call started after the first had ended.
    expect(sheets.requests.map((r) => r.path.split('?')[0]).slice(19, 21)).toEqual(['/api/json/X18', '/api/json/MSFT']);
    expect(aapl).toEqual({ AAPL: { price: { amount: '192', currency: 'USD' }, currency: 'USD', asOfDate: '2026-12-11' } });
    expect(Object.keys(msft)).toEqual(['MSFT']);
    const statuses = page.statuses('src-json');
    expect([statuses.X0, statuses.X18, statuses.X19]).toEqual(['not-in-sheet', 'not-in-sheet', undefined]);
    // The range is the last ten days up to today.
    expect(sheets.requests[0]!.path).toBe('/api/json/AAPL?from=2026-12-01&to=2026-12-11&key=s3cr%2Ft%2Bkey');
  });

  it('records a 500 as the source’s error for every requested ticker, with the key masked', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    const source = await page.addSource(JSON_SOURCE);
    sheets.mode = 'error';
    await expect(page.client.fetchCurrent(source, [{ ticker: 'AAPL', sourceTicker: 'AAPL' }])).rejects.toMatchObject({
      name: 'HttpStatusError',
      status: 500,
    });
    expect(page.statuses('src-json')).toEqual({ AAPL: 'source-error HTTP 500' });
    expect(page.log.listNetworkLogs()[0]?.url).not.toContain('s3cr');
  });

  it('marks an instrument whose answer holds an unreadable close and still prices and stores the others', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    const source = await page.addSource(JSON_SOURCE);
    sheets.quotes.set('MSFT', [{ date: '2026-12-11', close: 'N/A', currency: 'USD' }]);
    const tickers = ['AAPL', 'MSFT', 'CDR'].map((ticker) => ({ ticker, sourceTicker: ticker }));
    expect(Object.keys(await page.client.fetchCurrent(source, tickers))).toEqual(['AAPL', 'CDR']);
    expect(page.statuses('src-json')).toEqual({ AAPL: 'ok', MSFT: 'unreadable wiersz 1: N/A', CDR: 'ok' });
    expect(page.db.getRelataDb().first(page.db.marketCache, { ticker: 'CDR' })).toMatchObject({ price: 122, currency: 'PLN' });
    expect(page.source('src-json')).toMatchObject({ lastError: null, lastSuccessAt: Date.parse(FRIDAY_NOON) });
  });
});

describe('refused requests', () => {
  it.each([
    ['another host naming the key', 'https://{KEY}.example.invalid/q/{TICKER}', 'Host ***.example.invalid'],
    ['an explicit port', 'https://sheets.fake.test:8443/api/json/{TICKER}?key={KEY}', 'Host sheets.fake.test:8443'],
  ])('records %s as HostNotAllowed, masked, without a request', async (_, urlTemplate, stored) => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    const source = await page.addSource({ ...JSON_SOURCE, urlTemplate, apiKey: 'k3y99' });
    const failure = page.client.fetchCurrent(source, [{ ticker: 'AAPL', sourceTicker: 'AAPL' }]);
    await expect(failure).rejects.toMatchObject({ name: 'OwnSourceError', kind: 'HostNotAllowed' });
    const { lastError } = page.source('src-json');
    expect(lastError).toBe(`${stored} nie jest dozwolony — Vexilor pobiera ceny tylko z arkusza Google (sheets.fake.test)`);
    expect(page.statuses('src-json')).toEqual({ AAPL: `source-error ${lastError}` });
    expect(sheets.requests).toEqual([]);
  });

  it('aborts a download that does not answer in time with "Request timeout"', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON, { timeoutMs: 200 });
    expect(page.routing.OWN_SOURCE_TIMEOUT_MS).toBe(10_000);
    const source = await page.addSource(SHEET_SOURCE);
    sheets.mode = 'hang';
    await expect(page.client.fetchCurrent(source, [])).rejects.toThrow('Request timeout');
    expect(page.source('src-sheet').lastError).toBe('Request timeout');
    expect(page.log.listNetworkLogs()[0]?.error).toBe('timeout');
  });

  it('stops reading an answer that never ends and records it as the source’s error, keeping the stored price', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    await page.addAsset('ACME', 'STOCK');
    const source = await page.addSource(SHEET_SOURCE);
    await page.client.fetchCurrent(source, [{ ticker: 'ACME', sourceTicker: 'ACME' }]);
    sheets.mode = 'flood';
    const failure = page.client.fetchCurrent(source, [{ ticker: 'ACME', sourceTicker: 'ACME' }]);
    await expect(failure).rejects.toThrow('Response too large');
    expect(page.source('src-sheet').lastError).toBe('Response too large');
    expect(page.db.getRelataDb().first(page.db.marketCache, { ticker: 'ACME' })).toMatchObject({ price: 12.5 });
    expect(page.log.listNetworkLogs()[0]).toMatchObject({ statusCode: 200, error: null });
  });

  it('sends nothing in demo mode', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON, { demo: true });
    const source = await page.addSource(JSON_SOURCE);
    await expect(page.client.fetchCurrent(source, [{ ticker: 'AAPL', sourceTicker: 'AAPL' }])).rejects.toThrow('demo: offline');
    expect(await page.client.testSource(source, 'AAPL')).toEqual({ kind: 'network', message: 'demo: offline' });
    expect(sheets.requests).toEqual([]);
  });
});

describe('history and the source test', () => {
  it('shares one download of a whole sheet between instruments through the request cache', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    const source = await page.addSource(SHEET_SOURCE);
    sheets.prices = pricesTab([
      ['ACME', '12,5', 'PLN', '2026-12-10'],
      ['ACME', '12,75', 'PLN', '2026-12-11'],
      ['BETA', '7', 'USD', '2026-12-09'],
      ['GAMMA', 'n/d', 'USD', '2026-12-09'],
    ]);
    const cache = new Map();
    const range = { from: '2026-12-01', to: '2026-12-11' };
    const closes = async (ticker: string) =>
      (await page.client.fetchHistory(source, ticker, range, cache)).map((row) => [row.date, row.price.amount]);
    // Today's row is not history yet; another ticker's unreadable row does not fail the read.
    expect(await closes('ACME')).toEqual([['2026-12-10', '12.5']]);
    expect(await closes('BETA')).toEqual([['2026-12-09', '7']]);
    expect(sheetDownloads()).toBe(1);
  });

  it('answers what a source gives for one ticker, or why not', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    const source = await page.addSource(JSON_SOURCE);
    sheets.apiKey = JSON_SOURCE.apiKey;
    expect(await page.client.testSource(source, 'CDR')).toEqual({
      rows: 9,
      first: '2026-12-01',
      newest: '2026-12-11',
      newestPrice: { amount: '122', currency: 'PLN' },
    });
    expect(await page.client.testSource(source, 'NOPE')).toEqual({ kind: 'http', status: 404 });
    const keyless = await page.addSource({ ...JSON_SOURCE, id: 'src-keyless', apiKey: null });
    expect(await page.client.testSource(keyless, 'CDR')).toMatchObject({ kind: 'MissingApiKey' });
  });

  it('fills a missing historical close from the asset’s ranged source and stores it as sync history', async () => {
    const page = await openPricesPage(sheets, FRIDAY_NOON);
    await page.addSource({ ...JSON_SOURCE, tickerMap: { APPLE: 'AAPL' } });
    sheets.apiKey = JSON_SOURCE.apiKey;
    await page.addAsset('APPLE', 'ETF');
    expect(await page.quotes.historicalClose('APPLE', '2026-12-09')).toEqual({ close: '191.5', currency: 'USD', date: '2026-12-09' });
    expect(sheets.requests[0]!.path).toBe('/api/json/AAPL?from=2026-11-29&to=2026-12-09&key=s3cr%2Ft%2Bkey');
    expect(page.db.getRelataDb().count(page.db.priceHistory, { ticker: 'APPLE', source: 'sync' })).toBe(7);
  });
});
