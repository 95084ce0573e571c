import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeNbp, type FakeNbp } from '../../../tests/fakes/nbp-server.mjs';
import type { FakeSheets } from '../../../tests/fakes/sheets-server.mjs';
import { JSON_SOURCE, openPricesPage, SHEET_SOURCE, withFakeSheets } from '../../../tests/priceSources';

const fake = withFakeSheets();
let sheets: FakeSheets;
let nbp: FakeNbp;
beforeEach(async () => {
  sheets = fake.sheets;
  nbp = await startFakeNbp();
});
afterEach(async () => {
  await nbp.close();
});

const FRIDAY_NOON = '2026-12-11T12:00:00Z';
const DEC_3 = Date.parse('2026-12-03T00:00:00Z');
const MINUTE = 60_000;

async function openHistoryPage({ demo = false } = {}) {
  const page = await openPricesPage(sheets, FRIDAY_NOON, { demo });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const [history, nbpModule] = await Promise.all([import('./historySync'), import('../nbp/nbp')]);
  const nbpClient = new nbpModule.NbpRateClient({
    nbpApiOrigin: nbp.origin,
    makerOrigin: nbp.origin,
    pageOrigin: 'https://app.example.invalid',
    timeoutMs: 3000,
    now: () => page.clock.now,
  });
  const service = new history.HistorySyncService({
    now: () => page.clock.now,
    nbp: nbpClient,
    ownSource: page.client,
    sheetsHost: sheets.documentHost,
  });
  const { db } = page;
  const account = (id: string, currency: string) =>
    db.relataMutate((r) => r.insert(db.accounts, { id, name: id, institution: 'B', type: 'REGULAR', currency } as never));
  const buy = (id: string, ticker: string, accountId: string, currency: string, date = DEC_3) =>
    db.relataMutate((r) => {
      const asset = r.first(db.assets, { ticker })!;
      r.insert(db.transactions, {
        id,
        assetId: asset.id,
        accountId,
        type: 'BUY',
        date,
        quantity: 1,
        price: 100,
        currency,
        fxRate: 4,
        fee: 0,
      } as never);
    });
  const coverage = () =>
    Object.fromEntries(
      db
        .getRelataDb()
        .select(db.historySync)
        .map((row) => [row.seriesKey, [row.coveredFrom, row.coveredTo, row.lastError]]),
    );
  return { ...page, history, service, account, buy, coverage };
}

const quoteRequests = () => sheets.requests.filter((r) => r.path.startsWith('/api/')).map((r) => r.path.split('&key=')[0]);

describe('history synchronisation', () => {
  it('downloads the missing prices and rates once, reads the sheet’s history tabs, and then rests', async () => {
    const page = await openHistoryPage();
    const { service, db } = page;
    await page.addSource(JSON_SOURCE);
    await page.addSource(SHEET_SOURCE);
    sheets.quotes.set(
      'VWRL',
      ['2026-12-01', '2026-12-02', '2026-12-10', '2026-12-11'].map((date, i) => ({ date, close: 110 + i, currency: 'USD' })),
    );
    await page.addAsset('VWRL', 'ETF');
    await page.account('ib', 'USD');
    await page.buy('t1', 'VWRL', 'ib', 'USD');

    await service.ensureHistory();
    // From ten days before the purchase to the day before the cut-off day.
    expect(quoteRequests()).toEqual(['/api/json/VWRL?from=2026-11-23&to=2026-12-10']);
    expect(nbp.requests).toEqual(['/api/exchangerates/rates/a/USD/2026-11-23/2026-12-10/?format=json']);
    expect(page.coverage()).toEqual({
      'PX:VWRL': ['2026-11-23', '2026-12-10', null],
      'FX:USD': ['2026-11-23', '2026-12-10', null],
    });
    const rdb = db.getRelataDb();
    expect(rdb.select(db.priceHistory, { where: { ticker: 'VWRL' } }).map((r) => [r.date, r.close, r.source])).toEqual([
      ['2026-12-01', 110, 'sync'],
      ['2026-12-02', 111, 'sync'],
      ['2026-12-10', 112, 'sync'],
    ]);
    expect(rdb.select(db.fxHistory, { where: { currency: 'USD' } })).toHaveLength(14);
    // The sheet's monthly and yearly tabs, stored under their tickers with the source "sheet".
    expect(rdb.select(db.priceHistory, { where: { ticker: 'ACME' } }).map((r) => [r.date, r.close, r.source])).toEqual([
      ['2025-12-31', 9.75, 'sheet'],
      ['2026-10-31', 11.5, 'sheet'],
    ]);
    expect(page.source('src-sheet').historyReadAt).toBe(page.clock.now);

    const state = service.getSyncState().series;
    expect(state.map((s) => [s.seriesKey, s.role, s.neededFrom, s.row?.coveredTo])).toEqual([
      ['PX:VWRL', 'portfolio', '2026-11-23', '2026-12-10'],
      ['FX:USD', 'portfolio', '2026-11-23', '2026-12-10'],
    ]);
    expect(page.history.syncGapLamp(state, { priceGaps: [], missingFx: [] })).toEqual({ level: 'green', items: [] });

    // Settled: another run asks for nothing, the next day only for the new day.
    const before = [sheets.requests.length, nbp.requests.length];
    await service.ensureHistory();
    expect([sheets.requests.length, nbp.requests.length]).toEqual(before);
    page.clock.now += 24 * 60 * MINUTE;
    await service.ensureHistory();
    expect(quoteRequests().at(-1)).toBe('/api/json/VWRL?from=2026-12-11&to=2026-12-11');
    expect(nbp.requests.at(-1)).toBe('/api/exchangerates/rates/a/USD/2026-12-11/2026-12-11/?format=json');
  });

  it('asks NBP for a long span range by range, each step of a range reading only its own answer', async () => {
    const page = await openHistoryPage();
    await page.addAsset('VWRL', 'ETF');
    await page.account('ib', 'USD');
    await page.buy('t1', 'VWRL', 'ib', 'USD', Date.parse('2025-12-01T00:00:00Z'));
    const core = (await import('../../core/client')).getLoadedCore();
    const call = vi.spyOn(core, 'call');

    await page.service.ensureHistory();
    const ranges = [
      ['2025-11-21', '2026-02-21'],
      ['2026-02-22', '2026-05-25'],
      ['2026-05-26', '2026-08-26'],
      ['2026-08-27', '2026-11-27'],
      ['2026-11-28', '2026-12-10'],
    ];
    expect(nbp.requests).toEqual(ranges.map(([from, to]) => `/api/exchangerates/rates/a/USD/${from}/${to}/?format=json`));
    // A flow over the whole span would hand the core every answer so far at each step.
    const answers = call.mock.calls
      .filter(([operation]) => operation === 'nbp.fetchMidRateRange')
      .map(([, args]) => (args as { answers: unknown[] }).answers.length);
    expect(Math.max(...answers)).toBe(1);
    expect(page.coverage()).toEqual({ 'FX:USD': ['2025-11-21', '2026-12-10', null] });
    const rates = page.db.getRelataDb().select(page.db.fxHistory, { where: { currency: 'USD' } });
    expect(rates.map((r) => r.date)).toEqual([...nbp.rates.get('USD')!.keys()].filter((d) => d >= '2025-11-21' && d <= '2026-12-10'));
  });

  it('records an unknown instrument as no-data, retries it after 15 minutes and keeps other series going', async () => {
    const page = await openHistoryPage();
    const { service } = page;
    await page.addSource(JSON_SOURCE);
    await page.addAsset('NOPE', 'ETF');
    await page.account('ib', 'EUR');
    await page.buy('t1', 'NOPE', 'ib', 'EUR');

    await service.ensureHistory();
    expect(page.coverage()).toEqual({
      'PX:NOPE': [null, null, 'no-data'],
      'FX:EUR': ['2026-11-23', '2026-12-10', null],
    });
    const lamp = page.history.syncGapLamp(service.getSyncState().series, { priceGaps: [], missingFx: [] });
    expect(lamp).toEqual({ level: 'red', items: [{ label: 'NOPE', reason: 'fetch-error' }] });

    page.clock.now += 14 * MINUTE;
    await service.ensureHistory();
    expect(quoteRequests()).toHaveLength(1);
    page.clock.now += MINUTE;
    await service.ensureHistory();
    expect(quoteRequests()).toHaveLength(2);
  });

  it('keeps the coverage of a series whose download fails, and records the failure', async () => {
    const page = await openHistoryPage();
    const { service } = page;
    await page.addAsset('CDR', 'STOCK');
    await page.account('ib', 'USD');
    await page.buy('t1', 'CDR', 'ib', 'USD');
    await service.ensureHistory();
    nbp.mode = 'error';
    page.clock.now += 24 * 60 * MINUTE;
    await service.ensureHistory();
    expect(page.coverage()['FX:USD']).toEqual(['2026-11-23', '2026-12-10', 'NBP API error: 500']);
    expect(console.warn).toHaveBeenCalledWith('[HISTORY] FX:USD sync failed:', expect.any(Error));
  });

  it('asks for the major currency of a pence-quoted purchase, never for the pence', async () => {
    const page = await openHistoryPage();
    await page.addAsset('VOD', 'STOCK', { currency: 'GBp' });
    await page.account('pl', 'PLN');
    await page.buy('t1', 'VOD', 'pl', 'GBp');
    await page.service.ensureHistory();
    expect(nbp.requests).toEqual(['/api/exchangerates/rates/a/GBP/2026-11-23/2026-12-10/?format=json']);
  });

  it('answers calls during a run with that run and exactly one more', async () => {
    const page = await openHistoryPage();
    const { service } = page;
    const run = vi.spyOn(service, 'run');
    const first = service.ensureHistory();
    const second = service.ensureHistory();
    const third = service.ensureHistory();
    expect(second).toBe(first);
    expect(third).toBe(first);
    await first;
    expect(run).toHaveBeenCalledTimes(2);
    await service.ensureHistory();
    expect(run).toHaveBeenCalledTimes(3);
  });

  it('fetches nothing in demo mode', async () => {
    const page = await openHistoryPage({ demo: true });
    const run = vi.spyOn(page.service, 'run');
    await page.service.ensureHistory();
    expect(run).not.toHaveBeenCalled();
    const counts = await page.service.readSheetHistoryTabs(SHEET_SOURCE as never);
    expect(counts).toEqual({ rows: 0, rejected: 0, skipped: 0 });
    expect([sheets.requests.length, nbp.requests.length]).toEqual([0, 0]);
  });
});
