import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeNbp, type FakeNbp } from '../../../tests/fakes/nbp-server.mjs';
import { type FakeSheets } from '../../../tests/fakes/sheets-server.mjs';
import { JSON_SOURCE, openPricesPage, SHEET_SOURCE, withFakeSheets } from '../../../tests/priceSources';

const fake = withFakeSheets();
let sheets: FakeSheets;
let nbp: FakeNbp;
beforeEach(async () => {
  sheets = fake.sheets;
  nbp = await startFakeNbp();
});
afterEach(() => nbp.close());

const FRIDAY_NOON = '2026-12-11T12:00:00Z';
const MINUTE = 60_000;

async function openMarket(options: { demo?: boolean } = {}) {
  const page = await openPricesPage(sheets, FRIDAY_NOON, options);
  const { NbpRateClient } = await import('../nbp/nbp');
  const nbpClient = new NbpRateClient({ nbpApiOrigin: nbp.origin, now: () => page.clock.now });
  const service = new page.market.MarketDataService({ ownSource: page.client, nbp: nbpClient, now: () => page.clock.now });
  const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
  return { ...page, service, warnings };
}

const sheetDownloads = () => sheets.requests.filter((r) => r.path.startsWith('/spreadsheets/')).length;

describe('getLatestPrice', () => {
  it('asks an own source once per interval, falls back to the last known price, and obeys a forced refresh', async () => {
    const page = await openMarket();
    const { service, clock } = page;
    await page.addAsset('ACME', 'STOCK');
    await page.addSource(SHEET_SOURCE);

    expect(await service.getLatestPrice('ACME')).toEqual({
      price: 12.5,
      currency: 'PLN',
      timestamp: clock.now,
      asOfDate: '2026-12-11',
      source: 'own:src-sheet',
      stale: false,
    });
    const firstAt = clock.now;
    clock.now += 59 * MINUTE;
    expect(await service.getLatestPrice('ACME')).toMatchObject({ timestamp: firstAt, stale: false });
    expect(sheetDownloads()).toBe(1);

    // After the interval the sheet is asked again; it fails, and the last price is answered as stale.
    clock.now += 2 * MINUTE;
    sheets.mode = 'error';
    expect(await service.getLatestPrice('ACME')).toMatchObject({ price: 12.5, source: 'own:src-sheet', stale: true });
    expect(sheetDownloads()).toBe(2);
    expect(page.warnings).toHaveBeenCalledWith('[MARKET] Using last known price for ACME:', 'HTTP 500');

    // A failed source rests for its interval; a forced refresh asks it once its cooldown is over.
    sheets.mode = 'normal';
    clock.now += 30_000;
    const force = { forceSources: ['src-sheet'] };
    expect(await service.getLatestPrice('ACME', undefined, force)).toMatchObject({ stale: true });
    expect(sheetDownloads()).toBe(2);
    clock.now += 30_000;
    expect(await service.getLatestPrice('ACME', undefined, force)).toMatchObject({ timestamp: clock.now, stale: false });
    expect(sheetDownloads()).toBe(3);
  });

  it('remembers a per-ticker source’s miss for its interval unless forced', async () => {
    const { service, clock, ...page } = await openMarket();
    await page.addAsset('ZZZ', 'ETF');
    await page.addSource(JSON_SOURCE);
    sheets.apiKey = JSON_SOURCE.apiKey;
    await expect(service.getLatestPrice('ZZZ')).rejects.toThrow('No ZZZ in Notowania');
    expect([...service.ownMisses]).toEqual([['own:src-json|ZZZ', clock.now]]);
    clock.now += 10 * MINUTE;
    await expect(service.getLatestPrice('ZZZ')).rejects.toThrow('No ZZZ in Notowania');
    expect(sheets.requests.length).toBe(1);
    await expect(service.getLatestPrice('ZZZ', undefined, { forceSources: ['src-json'] })).rejects.toThrow();
    expect(sheets.requests.length).toBe(2);
  });

  it('falls back to the newest stored close, and refuses what has no price at all', async () => {
    const { service, db } = await openMarket();
    await db.relataMutate((r) =>
      r.insert(db.priceHistory, { ticker: 'OLD', date: '2026-12-01', close: 7.5, currency: 'EUR', source: 'import' }),
    );
    expect(await service.getLatestPrice('OLD')).toEqual({
      price: 7.5,
      currency: 'EUR',
      timestamp: 0,
      asOfDate: '2026-12-01',
      source: 'history:import',
      stale: true,
    });
    await expect(service.getLatestPrice('NOTHING')).rejects.toMatchObject({
      name: 'PriceUnavailableError',
      message: 'No automatic price source for NOTHING',
    });
  });

  it('refreshes the exchange rate of a GBp price once, in the background, through GBP', async () => {
    const { service, db } = await openMarket();
    await db.relataMutate((r) =>
      r.insert(db.marketCache, { ticker: 'VOD', price: 72.5, currency: 'GBp', timestamp: 1, asOfDate: null, source: null }),
    );
    const [first, second] = await Promise.all([service.getLatestPrice('VOD'), service.getLatestPrice('VOD')]);
    expect(first).toMatchObject({ price: 72.5, currency: 'GBp', source: 'yahoo', stale: true });
    expect(second).toEqual(first);
    await vi.waitFor(() => expect(db.getRelataDb().first(db.marketCache, { ticker: 'GBPPLN=X' })).toBeDefined());
    expect(nbp.requests).toEqual(['/api/exchangerates/rates/a/GBP/2026-12-11/?format=json']);
    await service.getLatestPrice('VOD');
    await service.ensureFXRateCached('GBp');
    expect(nbp.requests.length).toBe(1);
  });

  it('prices a treasury bond at 100 PLN, reusing the price for five minutes', async () => {
    const { service, clock, db } = await openMarket();
    const first = await service.getLatestPrice('edo0135');
    expect(first).toMatchObject({ price: 100, currency: 'PLN', source: 'bond', asOfDate: '2026-12-11', stale: false });
    clock.now += 4 * MINUTE;
    expect(await service.getLatestPrice('edo0135')).toEqual(first);
    clock.now += MINUTE;
    expect(await service.getLatestPrice('edo0135')).toMatchObject({ timestamp: clock.now });
    expect(db.getRelataDb().first(db.marketCache, { ticker: 'edo0135' })?.timestamp).toBe(clock.now);
  });

  it('in demo mode answers a cached price as fresh and asks nothing', async () => {
    const { service, db, ...page } = await openMarket({ demo: true });
    await page.addAsset('ACME', 'STOCK');
    await page.addSource(SHEET_SOURCE);
    await db.relataMutate((r) =>
      r.insert(db.marketCache, { ticker: 'ACME', price: 11, currency: 'USD', timestamp: 1, asOfDate: null, source: 'own:x' }),
    );
    expect(await service.getLatestPrice('ACME')).toMatchObject({ price: 11, stale: false });
    await expect(service.getLatestPrice('BETA')).rejects.toThrow('No automatic price source for BETA');
    expect([sheets.requests.length, nbp.requests.length]).toEqual([0, 0]);
  });
});

describe('getLatestPrices', () => {
  it('plans every ticker in one pass, asks an own source once for all its tickers and keeps each failure to its ticker', async () => {
    const { service, clock, db, ...page } = await openMarket();
    await page.addAsset('ACME', 'STOCK');
    await page.addAsset('BETA', 'STOCK');
    await page.addSource(SHEET_SOURCE);
    await db.relataMutate((r) =>
      r.insert(db.priceHistory, { ticker: 'OLD', date: '2026-12-01', close: 7.5, currency: 'EUR', source: 'import' }),
    );
    const requests = ['ACME', 'BETA', 'OLD', 'edo0135', 'NOTHING', 'ACME'].map((ticker) => ({ ticker }));
    const outcomes = await service.getLatestPrices(requests);
    expect(sheetDownloads()).toBe(1);
    expect(Object.fromEntries(outcomes)).toEqual({
      ACME: { price: expect.objectContaining({ price: 12.5, currency: 'PLN', timestamp: clock.now, source: 'own:src-sheet' }) },
      BETA: { price: expect.objectContaining({ price: 101.25, currency: 'USD', source: 'own:src-sheet', stale: false }) },
      OLD: { price: expect.objectContaining({ price: 7.5, source: 'history:import', stale: true }) },
      edo0135: { price: expect.objectContaining({ price: 100, currency: 'PLN', source: 'bond' }) },
      NOTHING: { error: 'No automatic price source for NOTHING' },
    });

    // The same answers as one ticker at a time, and within the interval nothing is asked again.
    clock.now += MINUTE;
    const again = await service.getLatestPrices(requests);
    expect(again.get('ACME')).toEqual({ price: await service.getLatestPrice('ACME') });
    expect(sheetDownloads()).toBe(1);
  });

  it('a failing own source gives each of its tickers the failure or the last known price', async () => {
    const { service, db, ...page } = await openMarket();
    await page.addAsset('ACME', 'STOCK');
    await page.addAsset('BETA', 'STOCK');
    await page.addSource(SHEET_SOURCE);
    await db.relataMutate((r) =>
      r.insert(db.marketCache, { ticker: 'BETA', price: 99, currency: 'USD', timestamp: 1, asOfDate: '2026-12-01', source: 'own:src-sheet' }),
    );
    sheets.mode = 'error';
    const outcomes = await service.getLatestPrices([{ ticker: 'ACME' }, { ticker: 'BETA' }]);
    expect(sheetDownloads()).toBe(1);
    expect(outcomes.get('ACME')).toEqual({ error: expect.any(String) });
    expect(outcomes.get('BETA')).toEqual({ price: expect.objectContaining({ price: 99, stale: true }) });
  });

  it('asks a per-ticker source for every one of more tickers than one call takes, and records no false miss', async () => {
    const { service, ...page } = await openMarket();
    const tickers = Array.from({ length: 25 }, (_, i) => `ETF${String(i).padStart(2, '0')}`);
    for (const [i, ticker] of tickers.entries()) {
      sheets.quotes.set(ticker, [{ date: '2026-12-10', close: 10 + i, currency: 'USD' }]);
      await page.addAsset(ticker, 'ETF');
    }
    await page.addSource({ ...JSON_SOURCE, apiKey: null, urlTemplate: JSON_SOURCE.urlTemplate.replace('&key={KEY}', '') });
    const outcomes = await service.getLatestPrices(tickers.map((ticker) => ({ ticker })));
    expect(tickers.map((ticker) => outcomes.get(ticker))).toEqual(
      tickers.map((_, i) => ({ price: expect.objectContaining({ price: 10 + i, currency: 'USD', stale: false }) })),
    );
    expect(service.ownMisses.size).toBe(0);
    expect(sheets.requests.filter((r) => r.path.startsWith('/api/json/'))).toHaveLength(25);
  });
});
